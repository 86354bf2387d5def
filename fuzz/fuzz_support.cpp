/*
 * Helpers the fuzz targets share: quieting standard output, turning raw bytes into text, and
 * ending the process when an expectation breaks.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

namespace lumbrake::fuzz {

void begin_input() {
    // The static initializer runs once per process, so later inputs skip the reopening.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
}

std::string text_of(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz expectation broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace lumbrake::fuzz
