/*
 * Adds or removes the program's start-at-login entry and turns an exception from that platform
 * call into a returned reason, so an empty result means success.
 */
#include "model/settings/startup.h"

#include <exception>

#include "platform/text.h"

namespace lumbrake {
namespace {

// The failure of `step` as its reason; nothing when it succeeded.
template <typename Step>
std::optional<std::string> reason_of_failure(Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& e) {
        return platform::valid_utf8(e.what());
    } catch (...) {
        // A thrown value that is no std::exception carries no what() text; a fixed one is given so
        // that the failure does not pass for success.
        return std::string("unknown failure");
    }
}

}  // namespace

std::optional<std::string> startup(const std::string& app_name, const platform::AutostartPlace& place) {
    return reason_of_failure([&] { platform::write_autostart_entry(place, app_name, STARTUP_ARGUMENT); });
}

std::optional<std::string> unstartup(const std::string& app_name, const platform::AutostartPlace& place) {
    return reason_of_failure([&] { platform::remove_autostart_entry(place, app_name); });
}

}  // namespace lumbrake
