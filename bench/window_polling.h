#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/web_window.h"

// Reading values out of a measured page, shared by the program and the floor.
namespace lumbrake::bench {

// The script's value, or no value when it cannot run (the page is loading, the window is gone).
inline std::optional<nlohmann::json> script_in(platform::WebWindow& window, const std::string& script) {
    try {
        return window.run_script(script);
    } catch (const platform::WindowError&) {
        return std::nullopt;
    }
}

// Runs `script` every `interval` until it gives a value that is not null; no value after `timeout`.
inline std::optional<nlohmann::json> poll(platform::WebWindow& window, const std::string& script,
                                          std::chrono::milliseconds interval, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto value = script_in(window, script); value && !value->is_null()) return value;
        std::this_thread::sleep_for(interval);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

}  // namespace lumbrake::bench
