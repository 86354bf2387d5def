#pragma once

#include <cstddef>
#include <filesystem>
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
#include "model/worker/twitch/page_cookies.h"
#include "model/worker/page/page_watch.h"
#include "platform/http_client.h"
#include "platform/linux/curl_http_client.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_notifier.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/worker_probe.h"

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

    // Answers with the handler, or with an empty "data" when there is none.
    std::string post(const platform::HttpRequest& request) override;

    void set_handler(Handler handler);
    std::vector<Sent> sent() const;
    // The virtual times at which queries of `kind` were sent.
    std::vector<double> times_of(const std::string& kind) const;
    // The kinds of the queries sent, in order: "inventory", "campaigns" (the list), "details" (one
    // campaign's), "users" (the named channels' status), "streams", "status" or "other".
    std::vector<std::string> kinds() const;
    static std::string kind_of(const std::string& query);

private:
    std::shared_ptr<FakeClock> clock_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    Handler handler_;
};

// A bridge and its worker as the program puts them together, with every outside part replaced:
// - temporary folders (`temp`), with the settings file written when target games are given;
// - virtual time (`clock`); timers are recorded (`timers()`) and run by the test, never started;
// - the random choice of a channel gives `choice` and records each count it is asked about;
// - a fake notifier (`notifier`) and, after attach_window(), a fake worker window (`window`) whose
//   page answers the cookie read, the claim script and whatever `other_scripts` answers;
// - GraphQL through `http`: by default a ScriptedHttp, see LoopbackWorkerRig for the real client.
class WorkerRig {
public:
    struct Timer {
        double seconds;
        std::function<void()> task;
    };

    // GraphQL posts to `gql_url` go through `client` (none: a ScriptedHttp on the rig's clock; nothing
    // listens on port 9); Twitch's pages are under `site_root`; `target_games`, when given, are saved
    // in the settings before the bridge starts.
    explicit WorkerRig(std::shared_ptr<platform::HttpClient> client = nullptr,
                       const std::string& gql_url = "http://127.0.0.1:9/gql",
                       const std::string& site_root = "http://127.0.0.1:9",
                       const std::optional<std::string>& target_games = std::nullopt)
        : site_origin_(origin_of(site_root)) {
        http = client ? std::move(client) : std::make_shared<ScriptedHttp>(clock);
        if (target_games) {
            std::filesystem::create_directories(temp / "data");
            write_file(temp / "data" / "data.json",
                       nlohmann::ordered_json{{"開機啟動", false}, {"target_games", *target_games}}.dump());
        }

        WorkerContext worker;
        worker.endpoints.gql_url = gql_url;
        worker.endpoints.site_root = site_root;
        worker.clock = clock;
        worker.http = http;
        worker.start_timer = [this](double seconds, std::function<void()> task) {
            std::lock_guard lock(mutex_);
            timers_.push_back({seconds, std::move(task)});
        };
        worker.random_index = [this](std::size_t count) {
            std::lock_guard lock(mutex_);
            random_counts_.push_back(count);
            return choice < count ? choice : count - 1;
        };
        worker.notifier = notifier;

        ApiContext context;
        context.folders = {temp / "data", temp / "temp", temp / "resources", temp / "webview", temp / "autostart"};
        context.autostart = {temp / "autostart", temp / "lumbrake"};
        context.worker = std::move(worker);
        api = std::make_unique<Api>(std::move(context));
    }

    // The bridge and its worker go first, while the lock and the records their callbacks use are there.
    ~WorkerRig() { api.reset(); }
    WorkerRig(const WorkerRig&) = delete;
    WorkerRig& operator=(const WorkerRig&) = delete;

    BrowserThread& worker() { return api->browser_thread(); }

    // The script with which the worker reads the cookies of a page of the site.
    std::string cookie_script() const { return cookie_read_script(site_origin_); }

    // Gives the worker a window whose page answers the cookie read with the cookies (see
    // set_cookies), the claim script with the claim result, and other scripts with `other_scripts`.
    std::shared_ptr<FakeWebWindow> attach_window();

    void set_cookies(std::optional<nlohmann::json> cookies);
    // The next `count` cookie reads fail as on a page that is still loading.
    void fail_next_cookie_reads(int count);
    void set_claim_result(std::optional<nlohmann::json> result, bool fails = false);

    // The panel's log lines without their time stamps.
    std::vector<std::string> log_texts() const;

    std::vector<Timer> timers() const {
        std::lock_guard lock(mutex_);
        return timers_;
    }
    std::vector<std::size_t> random_counts() const {
        std::lock_guard lock(mutex_);
        return random_counts_;
    }

    // The fixture file `name` (under tests/fixtures/).
    static std::string fixture(const std::string& name) {
        return read_file(std::filesystem::path(LUMBRAKE_FIXTURES_DIR) / name);
    }

    // Answers the page's other scripts (the page watch, a request made from the page); set before
    // attach_window. Called with the rig's lock held.
    std::function<std::optional<nlohmann::json>(const std::string& script)> other_scripts;
    std::size_t choice = 0;  // the index the random choice gives (the last one when out of range)

    TempFolder temp;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<platform::HttpClient> http;
    std::unique_ptr<Api> api;
    std::shared_ptr<FakeWebWindow> window;

private:
    mutable std::mutex mutex_;
    std::vector<Timer> timers_;
    std::vector<std::size_t> random_counts_;
    std::string site_origin_;
    std::optional<nlohmann::json> cookies_ = nlohmann::json("auth-token=secret-token");
    int cookie_failures_ = 0;
    std::optional<nlohmann::json> claim_result_;
    bool claim_fails_ = false;
};

// Holds the loopback server of a LoopbackWorkerRig: as its first base it is up before the worker is
// pointed at it, and still up while the worker goes away.
struct WithLoopbackServer {
    LoopbackServer server;
};

// A WorkerRig whose GraphQL endpoint and Twitch site are a loopback server, reached with the real
// libcurl client, and whose settings name `target_games`.
class LoopbackWorkerRig : public WithLoopbackServer, public WorkerRig {
public:
    explicit LoopbackWorkerRig(const std::string& target_games = "Hearthstone, Don't Starve Together")
        : WorkerRig(std::make_shared<platform::CurlHttpClient>(), server.gql_url(), server.base_url(), target_games) {
        set_cookies(nlohmann::json("theme=dark; auth-token=rig-token"));
    }

    // Every GraphQL request is answered with the fixture file `name`, or with `status` and `body`.
    void answer_with_fixture(const std::string& name) { server.set_gql_reply({200, fixture(name)}); }
    void answer_with(int status, const std::string& body) { server.set_gql_reply({status, body}); }
};

}  // namespace lumbrake::testing
