#include "model/settings/startup.h"

#include <exception>
#include <iostream>

namespace lumbrake {
namespace {

void report(const char* prefix, const char* description) {
    std::cout << prefix << description << std::endl;
}

}  // namespace

void startup(const std::string& app_name, const platform::AutostartPlace& place) {
    try {
        platform::write_autostart_entry(place, app_name, "--startup");
    } catch (const std::exception& e) {
        report("startup error: ", e.what());
    } catch (...) {
        report("startup error: ", "unknown failure");
    }
}

void unstartup(const std::string& app_name, const platform::AutostartPlace& place) {
    try {
        platform::remove_autostart_entry(place, app_name);
    } catch (const std::exception& e) {
        report("unstartup error: ", e.what());
    } catch (...) {
        report("unstartup error: ", "unknown failure");
    }
}

}  // namespace lumbrake
