#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/worker/guarded.h"
#include "model/worker/worker_context.h"
#include "platform/web_window.h"

namespace lumbrake {

class Api;

// Twitch's public web client id: it names Twitch's own web client, not a user, and is no secret.
extern const std::string CLIENT_ID;
// The id of Twitch's drops-enabled stream tag.
extern const std::string DROPS_TAG_ID;
// The in-page script (auto_claim.js): its value is {drop, points}, or null after an error in the page.
namespace worker {
extern const std::string AUTO_CLAIM_SCRIPT;
}
using worker::AUTO_CLAIM_SCRIPT;

// The worker: drives the hidden Twitch window and talks to Twitch's GraphQL endpoint.
// Not a thread itself: the shell runs start_worker_loop on a thread of its own.
// Every field is read and written as a whole value from any thread.
class BrowserThread {
public:
    BrowserThread(Api& api, WorkerContext context);

    BrowserThread(const BrowserThread&) = delete;
    BrowserThread& operator=(const BrowserThread&) = delete;

    Api& api;
    Guarded<std::shared_ptr<platform::WebWindow>> _worker_window;
    std::atomic<bool> is_running{true};
    std::atomic<bool> is_visible{false};
    Guarded<std::vector<std::string>> active_games;
    Guarded<int> current_idx{0};
    Guarded<std::optional<std::string>> current_channel;
    Guarded<std::optional<std::string>> current_game;

    // Hands `text` to the bridge's add_log.
    void log(const std::string& text);

    // Posts one GraphQL query and returns the parsed answer, or no value when there is no worker
    // window or the request failed (after one log line).
    std::optional<nlohmann::ordered_json> fetch_gql(const std::string& query);

    void start_worker_loop();
    void check_drops();
    void rotate_game();

    void show_browser();
    void hide_browser();
    void stop();
    void _auto_wake_trick();

    const WorkerContext& context() const { return context_; }

private:
    void sleep(double seconds);

    // The main loop's phases and steps.
    bool wait_for_sign_in();   // false when the worker was stopped while waiting for the user
    void run_passes();
    bool signed_in();
    void set_panel_switch(const std::string& script);
    void run_claim_script();

    WorkerContext context_;
};

}  // namespace lumbrake
