/*
 * Puts hooks around the calls of one window's bridge by handing the inner toolkit a wrapped
 * bridge, and keeps that window for other threads to fetch under the mutex.
 */
#include "bench/observed_toolkit.h"

#include <stdexcept>

namespace lumbrake::bench {

nlohmann::ordered_json ObservedBridge::call_operation(const std::string& name,
                                                      const nlohmann::ordered_json& arguments) {
    if (hooks_.before) hooks_.before(name);
    // If the operation throws, the exception passes through and the after hook does not run.
    auto result = inner_.call_operation(name, arguments);
    if (hooks_.after) hooks_.after(name);
    return result;
}

std::shared_ptr<platform::WebWindow> ObservedToolkit::create_window(const platform::WindowOptions& options) {
    if (options.bridge == nullptr) return inner_.create_window(options);

    std::lock_guard lock(mutex_);
    if (bridge_) throw std::logic_error("the measured program made a second window with a bridge");
    bridge_ = std::make_unique<ObservedBridge>(*options.bridge, hooks_);
    platform::WindowOptions observed = options;
    observed.bridge = bridge_.get();
    // Made under the lock, so a bridged_window() call from another thread waits until the window
    // is stored.
    bridged_window_ = inner_.create_window(observed);
    return bridged_window_;
}

std::shared_ptr<platform::WebWindow> ObservedToolkit::bridged_window() const {
    std::lock_guard lock(mutex_);
    return bridged_window_;
}

}  // namespace lumbrake::bench
