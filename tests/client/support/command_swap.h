// Puts a handler of the test's own in entries of server_command_table and the
// real ones back when the guard goes, whatever way the test leaves.
#pragma once

#include <array>
#include <cstddef>

#include "client/lobby/dispatch.h"

class CommandSwap {
  public:
    CommandSwap() { saved_.fill(nullptr); }
    CommandSwap(unsigned index, CommandHandler handler) : CommandSwap() { swap(index, handler); }
    ~CommandSwap() {
        for (unsigned i = 0; i < SERVER_COMMAND_COUNT; ++i) {
            if (taken_[i]) server_command_table[i] = saved_[i];
        }
    }
    CommandSwap(const CommandSwap&) = delete;
    CommandSwap& operator=(const CommandSwap&) = delete;

    void swap(unsigned index, CommandHandler handler) {
        if (!taken_[index]) {
            saved_[index] = server_command_table[index];
            taken_[index] = true;
        }
        server_command_table[index] = handler;
    }
    void swap_all(CommandHandler handler) {
        for (unsigned i = 0; i < SERVER_COMMAND_COUNT; ++i) swap(i, handler);
    }

  private:
    std::array<CommandHandler, SERVER_COMMAND_COUNT> saved_;
    std::array<bool, SERVER_COMMAND_COUNT> taken_{};
};
