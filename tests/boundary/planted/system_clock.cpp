// A system unit that reads the host's clock.
#include <chrono>

long long planted_now() {
    return std::chrono::system_clock::now().time_since_epoch().count();
}
