#include "model/worker/browser_thread.h"

#include <utility>


namespace lumbrake {

// The fields take their initial values from their declarations; construction touches nothing else.
BrowserThread::BrowserThread(WorkerHost& worker_host, WorkerContext context)
    : host(worker_host),
      context_(std::move(context)),
      window_({.endpoints = context_.endpoints,
               .clock = context_.clock,
               .log = [this](const std::string& text) { log(text); }}),
      gql_({.endpoints = context_.endpoints,
            .clock = context_.clock,
            .http = context_.http,
            .log = [this](const std::string& text) { log(text); },
            .window = window_,
            .running = [this] { return is_running.load(); },
            .reload_page = [this] { load_current_page(); },
            .pace = context_.gql_pace,
            .account = context_.account}),
      book_({.clock = context_.clock,
             .twitch = gql_,
             .log = [this](const std::string& text) { log(text); },
             .log_once = [this](const std::string& text) { log_once(text); },
             .target_games = [this] { return host.target_games(); },
             .running = [this] { return is_running.load(); },
             .user_named = [this](const std::string& login, const std::string& name) { host.signed_in_as(login, name); },
             .skip_drops = [this] { return host.skip_drops(); }}),
      chooser_({.clock = context_.clock,
                .twitch = gql_,
                .book = book_,
                .log = [this](const std::string& text) { log(text); },
                .random_index = context_.random_index,
                .show_resting = [this](const std::string& game, const std::string& note) { show_resting(game, note); },
                .skip_channels = [this] { return host.skip_channels(); }}),
      desk_({.log = [this](const std::string& text) { log(text); },
             .log_once = [this](const std::string& text) { log_once(text); },
             .notify = [this](const std::string& title, const std::string& body, const std::string& image) {
                 notify(title, body, image);
             }}) {}

void BrowserThread::log(const std::string& text) { host.add_log(text); }

void BrowserThread::refresh_campaigns(double now) {
    if (!book_.refresh(now)) return;
    campaigns_known_ = true;
    campaigns_changed();
}

void BrowserThread::campaigns_changed() {
    watching_.active_games.set(book_.earnable_games());
    show_campaigns();
}

std::optional<nlohmann::ordered_json> BrowserThread::fetch_gql(const std::string& query) { return gql_.fetch(query); }

std::optional<std::string> BrowserThread::watched_game() const {
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty()) return std::nullopt;
    return watching_.channel_game.get();
}


bool BrowserThread::on_worker_window_closing() {
    // The handler runs inside the event loop, and hiding may wait on it: the window is hidden a moment
    // later, from a thread of its own, as the panel's switch would hide it.
    start_timer(0, [this] {
        try {
            hide_browser();
            set_browser_switch(false);
        } catch (...) {
            // The window or the panel is gone (the program is quitting): nothing left to hide.
        }
    });
    return false;
}

void BrowserThread::stop() {
    is_running = false;
    context_.clock->interrupt();
}

void BrowserThread::halt() {
    is_running = false;
    news_wake_.wake();
}

void BrowserThread::sleep(double seconds) { context_.clock->sleep(seconds); }

void BrowserThread::start_timer(double seconds, std::function<void()> step) {
    context_.start_timer(seconds, [alive = lifetime_.token(), step = std::move(step)] { alive.run(step); });
}

}  // namespace lumbrake
