#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/bridge/api.h"
#include "model/worker/browser_thread.h"
#include "platform/linux/curl_http_client.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

// A bridge and its worker whose GraphQL endpoint and Twitch site are a loopback server, reached with
// the real libcurl client. Timers are recorded instead of started; the random choice is set by the test.
class WorkerRig {
public:
    struct Timer {
        double seconds;
        std::function<void()> task;
    };

    explicit WorkerRig(const std::string& target_games = "Hearthstone, Don't Starve Together") {
        const auto data = temp / "data";
        std::filesystem::create_directories(data);
        write_file(data / "data.json",
                   nlohmann::ordered_json{{"開機啟動", false}, {"target_games", target_games}}.dump());

        WorkerContext worker;
        worker.endpoints.gql_url = server.gql_url();
        worker.endpoints.site_root = server.base_url();
        worker.clock = clock;
        worker.http = std::make_shared<platform::CurlHttpClient>();
        worker.start_timer = [this](double seconds, std::function<void()> task) {
            std::lock_guard lock(mutex_);
            timers_.push_back({seconds, std::move(task)});
        };
        worker.random_index = [this](std::size_t count) {
            std::lock_guard lock(mutex_);
            random_counts_.push_back(count);
            return choice < count ? choice : count - 1;
        };

        ApiContext context;
        context.folders = {data, temp / "temp", temp / "resources", temp / "webview", temp / "autostart"};
        context.autostart = {temp / "autostart", temp / "lumbrake"};
        context.worker = std::move(worker);
        api = std::make_unique<Api>(std::move(context));
    }

    BrowserThread& worker() { return api->browser_thread(); }

    // Gives the worker a window that answers the cookie script with a sign-in token.
    std::shared_ptr<FakeWebWindow> attach_window() {
        window = std::make_shared<FakeWebWindow>();
        window->set_script_responder([](const std::string& script) -> std::optional<nlohmann::json> {
            if (script == "document.cookie") return nlohmann::json("theme=dark; auth-token=rig-token");
            return std::nullopt;
        });
        worker()._worker_window.set(window);
        return window;
    }

    // Every GraphQL request is answered with the fixture file `name` (under tests/fixtures/).
    void answer_with_fixture(const std::string& name) { server.set_gql_reply({200, fixture(name)}); }
    void answer_with(int status, const std::string& body) { server.set_gql_reply({status, body}); }

    static std::string fixture(const std::string& name) {
        return read_file(std::filesystem::path(LUMBRAKE_FIXTURES_DIR) / name);
    }

    // The panel's log lines without their time stamps.
    std::vector<std::string> log_texts() const {
        std::vector<std::string> texts;
        for (const std::string& line : api->get_logs()) {
            const auto end = line.find("] ");
            texts.push_back(end == std::string::npos ? line : line.substr(end + 2));
        }
        return texts;
    }

    std::vector<Timer> timers() const {
        std::lock_guard lock(mutex_);
        return timers_;
    }
    std::vector<std::size_t> random_counts() const {
        std::lock_guard lock(mutex_);
        return random_counts_;
    }

    LoopbackServer server;
    TempFolder temp;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::size_t choice = 0;  // the index the random choice gives (the last one when out of range)
    std::unique_ptr<Api> api;
    std::shared_ptr<FakeWebWindow> window;

private:
    mutable std::mutex mutex_;
    std::vector<Timer> timers_;
    std::vector<std::size_t> random_counts_;
};

}  // namespace lumbrake::testing
