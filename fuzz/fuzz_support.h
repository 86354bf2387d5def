#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumbrake::fuzz {

// Called at the start of every input: the first time, sends standard output (the program's own error
// lines for unreadable input) to /dev/null, so that libFuzzer's report on standard error stays readable.
void begin_input();

// The input as text, byte for byte (it need not be UTF-8).
std::string text_of(const std::uint8_t* data, std::size_t size);

// Reports a broken expectation of the target and aborts, which libFuzzer reports as a finding.
[[noreturn]] void fail(const std::string& what);
inline void expect(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

}  // namespace lumbrake::fuzz
