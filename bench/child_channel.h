#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace lumbrake::bench {

// Milliseconds since the Unix epoch on the system's wall clock: the one clock that the driver, the
// measured program and its pages (Date.now()) all read.
inline double epoch_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// A measured program talks to the driver in lines: its figures go out on standard output as
// "BENCH <json>", and the driver's orders ("go", "quit") come in on standard input.
void send_to_driver(const nlohmann::json& message);

// The next line from the driver; no value once the driver has closed the pipe.
std::optional<std::string> next_order();

// Whether an order (or the end of the pipe) arrives within `timeout`; it is left to next_order().
bool order_waiting(std::chrono::milliseconds timeout);

}  // namespace lumbrake::bench
