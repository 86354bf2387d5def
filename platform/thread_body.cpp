#include "platform/thread_body.h"

#include <exception>
#include <iostream>
#include <string>

namespace lumbrake::platform {

namespace {

void report(std::string_view name, const std::string& message) noexcept {
    try {
        std::cerr << "Exception in " << name << " thread: " << message << std::endl;
    } catch (...) {
        // Standard error itself failed: there is nowhere left to say it.
    }
}

}  // namespace

void run_thread_body(std::string_view name, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        report(name, error.what());
    } catch (...) {
        report(name, "a failure that is not a standard exception");
    }
}

}  // namespace lumbrake::platform
