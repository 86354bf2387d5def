#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/bridge/api.h"
#include "model/worker/browser_thread.h"
#include "platform/http_client.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_notifier.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

// An HTTP client that answers GraphQL posts from a function and records each query with the
// virtual time at which it was sent. A handler that throws makes the post fail.
class ScriptedHttp : public platform::HttpClient {
public:
    struct Sent {
        std::string query;
        double at;         // wall clock
        double monotonic;  // monotonic clock
    };
    using Handler = std::function<std::string(const std::string& query, std::size_t index)>;

    explicit ScriptedHttp(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

    std::string post(const platform::HttpRequest& request) override {
        const auto query = nlohmann::json::parse(request.body).at("query").get<std::string>();
        Handler handler;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = sent_.size();
            sent_.push_back({query, clock_->now(), clock_->monotonic()});
            handler = handler_;
        }
        return handler ? handler(query, index) : R"({"data": {}})";
    }

    void set_handler(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    std::vector<Sent> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // The virtual times at which queries of `kind` were sent.
    std::vector<double> times_of(const std::string& kind) const {
        std::vector<double> times;
        for (const auto& s : sent())
            if (kind_of(s.query) == kind) times.push_back(s.at);
        return times;
    }
    // The kinds of the queries sent, in order: "inventory", "streams", "status" or "other".
    std::vector<std::string> kinds() const {
        std::vector<std::string> result;
        for (const auto& s : sent()) result.push_back(kind_of(s.query));
        return result;
    }
    static std::string kind_of(const std::string& query) {
        if (query.find("dropCampaignsInProgress") != std::string::npos) return "inventory";
        if (query.find("streams") != std::string::npos) return "streams";
        if (query.find("user(login:") != std::string::npos) return "status";
        return "other";
    }

private:
    std::shared_ptr<FakeClock> clock_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    Handler handler_;
};

// A bridge and its worker on virtual time, with a given HTTP client, temporary folders and recorded
// timers.
class CoreRig {
public:
    struct Timer {
        double seconds;
        std::function<void()> task;
    };

    explicit CoreRig(std::shared_ptr<platform::HttpClient> client = nullptr,
                     const std::string& gql_url = "http://127.0.0.1:9/gql") {
        http = client ? std::move(client) : std::make_shared<ScriptedHttp>(clock);
        WorkerContext worker;
        worker.endpoints.gql_url = gql_url;
        worker.endpoints.site_root = "http://127.0.0.1:9";
        worker.clock = clock;
        worker.http = http;
        worker.start_timer = [this](double seconds, std::function<void()> task) {
            std::lock_guard lock(mutex_);
            timers_.push_back({seconds, std::move(task)});
        };
        worker.random_index = [](std::size_t) { return std::size_t{0}; };
        worker.notifier = notifier;

        ApiContext context;
        context.folders = {temp / "data", temp / "temp", temp / "resources", temp / "webview", temp / "autostart"};
        context.autostart = {temp / "autostart", temp / "lumbrake"};
        context.worker = std::move(worker);
        api = std::make_unique<Api>(std::move(context));
    }

    BrowserThread& worker() { return api->browser_thread(); }

    // Gives the worker a window whose page answers "document.cookie" with `cookies` (see set_cookies)
    // and the in-page script with `claim_result`.
    std::shared_ptr<FakeWebWindow> attach_window() {
        window = std::make_shared<FakeWebWindow>();
        window->set_script_responder([this](const std::string& script) -> std::optional<nlohmann::json> {
            std::lock_guard lock(mutex_);
            if (script == "document.cookie") {
                if (cookie_failures_ > 0) {
                    --cookie_failures_;
                    throw platform::WindowError("the page is loading");
                }
                return cookies_;
            }
            if (script == AUTO_CLAIM_SCRIPT) {
                if (claim_fails_) throw platform::WindowError("the page is gone");
                return claim_result_;
            }
            if (other_scripts) return other_scripts(script);
            return std::nullopt;
        });
        worker()._worker_window.set(window);
        return window;
    }

    void set_cookies(std::optional<nlohmann::json> cookies) {
        std::lock_guard lock(mutex_);
        cookies_ = std::move(cookies);
    }
    void fail_next_cookie_reads(int count) {
        std::lock_guard lock(mutex_);
        cookie_failures_ = count;
    }
    void set_claim_result(std::optional<nlohmann::json> result, bool fails = false) {
        std::lock_guard lock(mutex_);
        claim_result_ = std::move(result);
        claim_fails_ = fails;
    }

    // The panel's log lines without their time stamps.
    std::vector<std::string> log_texts() const {
        std::vector<std::string> texts;
        for (const std::string& line : api->get_logs()) texts.push_back(line.size() > 11 ? line.substr(11) : line);
        return texts;
    }

    std::vector<Timer> timers() const {
        std::lock_guard lock(mutex_);
        return timers_;
    }

    // Answers the page's other scripts (the page watch, a request made from the page); set before
    // attach_window. Called with the rig's lock held.
    std::function<std::optional<nlohmann::json>(const std::string& script)> other_scripts;

    TempFolder temp;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<platform::HttpClient> http;
    std::unique_ptr<Api> api;
    std::shared_ptr<FakeWebWindow> window;

private:
    mutable std::mutex mutex_;
    std::vector<Timer> timers_;
    std::optional<nlohmann::json> cookies_ = nlohmann::json("auth-token=secret-token");
    int cookie_failures_ = 0;
    std::optional<nlohmann::json> claim_result_;
    bool claim_fails_ = false;
};

}  // namespace lumbrake::testing
