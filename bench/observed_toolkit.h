#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bridge_object.h"
#include "platform/toolkit.h"

namespace lumbrake::bench {

// Hooks around every bridge call of the page: `before` runs on the call's thread before the host's
// operation, `after` once it has returned its result (just before the toolkit sends it to the page).
struct BridgeHooks {
    std::function<void(const std::string& operation)> before;
    std::function<void(const std::string& operation)> after;
};

// The program's own bridge object, unchanged, with the hooks around it.
class ObservedBridge final : public platform::BridgeObject {
public:
    ObservedBridge(platform::BridgeObject& inner, BridgeHooks hooks) : inner_(inner), hooks_(std::move(hooks)) {}

    nlohmann::ordered_json call_operation(const std::string& name, const nlohmann::ordered_json& arguments) override;
    bool runs_in_order(const std::string& name) const override { return inner_.runs_in_order(name); }

private:
    platform::BridgeObject& inner_;
    BridgeHooks hooks_;
};

// The real toolkit, passed through, except that a window with a bridge gets the bridge wrapped in
// the hooks. The measured program itself is not changed: this is the toolkit it is handed.
class ObservedToolkit final : public platform::Toolkit {
public:
    ObservedToolkit(platform::Toolkit& inner, BridgeHooks hooks) : inner_(inner), hooks_(std::move(hooks)) {}

    std::shared_ptr<platform::WebWindow> create_window(const platform::WindowOptions& options) override;
    void run(const platform::EventLoopOptions& options) override { inner_.run(options); }
    void release_storage(const std::filesystem::path& storage) override { inner_.release_storage(storage); }

    // The window that was made with a bridge (the panel); empty before it exists.
    std::shared_ptr<platform::WebWindow> bridged_window() const;

private:
    platform::Toolkit& inner_;
    BridgeHooks hooks_;
    mutable std::mutex mutex_;
    std::unique_ptr<ObservedBridge> bridge_;
    std::shared_ptr<platform::WebWindow> bridged_window_;
};

}  // namespace lumbrake::bench
