// Any bytes at all: the model stays sound, nothing is drawn outside the
// window, and form feeds bring back a clear page.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/client/terminal/term_fixture.h"
#include "tests/client/terminal/term_invariants.h"

namespace termtest {
namespace {

// Enough form feeds to end the longest unfinished sequence and clear the page.
void clear_with_form_feeds() {
    // A form feed can itself be taken as a parameter. After 1Fh two bytes are still expected, so
    // the first two form feeds complete that sequence and the third clears the page.
    for (int i = 0; i < 3; ++i) term_put(0x0C);
}

class Robustness : public TermTest {
  protected:
    static void check(const std::string& what) {
        // The model is examined before the form feeds, because clearing the page would wipe out a
        // fault left by the bytes under test.
        EXPECT_EQ(model_fault(), "") << what;
        clear_with_form_feeds();
        EXPECT_EQ(page_fault(), "") << what;
    }
};

TEST_F(Robustness, RandomBytes) {
    // The fixed seed makes a failure repeatable. The generator runs on from one run to the next,
    // so run 5 depends on the draws of runs 0 to 4.
    std::mt19937 rng(1234);
    for (int run = 0; run < 80; ++run) {
        term_reset();
        const int n = static_cast<int>(rng() % 3000);
        for (int i = 0; i < n; ++i) term_put(static_cast<uint8_t>(rng()));
        check("run " + std::to_string(run));
    }
}

// Random strings made of the codes that matter, so sequences meet each other.
TEST_F(Robustness, RandomCodes) {
    const uint8_t codes[] = {0x08, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x11, 0x12, 0x13,
                             0x14, 0x16, 0x18, 0x19, 0x1B, 0x1E, 0x1F, 0x20, 0x30, 0x35,
                             0x3A, 0x40, 0x41, 0x42, 0x43, 0x4B, 0x4D, 0x4E, 0x4F, 0x54,
                             0x56, 0x57, 0x59, 0x5A, 0x5B, 0x5D, 0x5F, 0x61, 0x63, 0x64,
                             0x65, 0x69, 0x6A, 0x7C, 0x7F, 0x82, 0xFF, 0x0C};
    std::mt19937 rng(99);
    for (int run = 0; run < 120; ++run) {
        term_reset();
        // Even runs use page mode and odd runs scroll mode, 60 of each.
        scroll_mode = run % 2;
        const int n = static_cast<int>(rng() % 2000);
        // The codes are single bytes, so sizeof gives their number. Wider elements would make the
        // index run past the end.
        for (int i = 0; i < n; ++i) term_put(codes[rng() % sizeof codes]);
        check("run " + std::to_string(run));
    }
}

TEST_F(Robustness, EverySequenceCutShort) {
    const std::vector<std::vector<int>> sequences = {{0x1F, 0x45, 0x45}, {0x1B, 0x5B, 0x31, 0x32},
                                                     {0x1B, 0x35, 0x20}, {0x1B, 0x3A, 0x69, 0x43},
                                                     {0x19, 0x41, 0x65}, {0x12, 0x7F},
                                                     {0x13, 0x56},       {0x1B, 0x4F, 0x41}};
    for (const auto& seq : sequences) {
        // The last cut is the whole sequence: 1Fh 45h 45h is fed as one, two and then three bytes.
        for (size_t cut = 1; cut <= seq.size(); ++cut) {
            term_reset();
            for (size_t i = 0; i < cut; ++i) term_put(static_cast<uint8_t>(seq[i]));
            check("cut at " + std::to_string(cut));
        }
    }
}

TEST_F(Robustness, LongRepetitionsOfWideCharactersAtTheEdges) {
    for (uint16_t mode : {0, 1}) {
        term_reset();
        scroll_mode = mode;
        // Fifty rounds of a double size W repeated on an underlined blue zone, then a move up and
        // a clear to the end of the row, push wide characters against the right and top edges.
        for (int i = 0; i < 50; ++i)
            feed({0x1B, 0x4F, 0x1B, 0x5A, 0x1B, 0x54, ' ', 'W', 0x12, 0xFF, 0x0B, 0x18});
        // The same kind of repetition on the status row, which neither wraps nor scrolls.
        feed({0x1F, 0x40, 0x41, 0x1B, 0x4F, 'S', 0x12, 0x7F, 0x18});
        check("mode " + std::to_string(mode));
    }
}

}  // namespace
}  // namespace termtest
