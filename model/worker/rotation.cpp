// One rotation as the worker carries it out: the next game and channel from the chooser, the panel
// told, the channel's page loaded (in a new engine process) and woken; leaving a channel, setting one
// aside whose page will not play, resting on the off-channel page.
#include <exception>
#include <optional>
#include <string>

#include "model/language/tr.h"
#include "model/worker/browser_thread.h"
#include "model/worker/channels/game_order.h"
#include "model/worker/channels/target_games.h"
#include "model/worker/local_clock.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

constexpr const char* NO_GAME_CHANNEL_TEXT = N_("未設定或無可用遊戲");
constexpr const char* RESTING = N_("💤 休息中");
// The wake routine runs this long after a channel page is loaded.
constexpr double WAKE_AFTER_LOAD = 5.0;

std::string set_aside_line(const std::string& channel, const std::string& at) {
    return tr("💤 頻道 {1} 的實況無法播放，暫時擱置，{2} 再試。", channel, at);
}
std::string resting_note(const std::string& channel, const std::string& at) {
    return tr("頻道 {1} 無法播放，{2} 再試", channel, at);
}

}  // namespace

void BrowserThread::rotate_game() {
    // Drops the user stopped wanting since the last check are no longer earnable for this choice.
    if (book_.follow_skips()) campaigns_changed();
    const std::optional<std::string> game = choose_game();
    if (!game) return;
    log(tr("🔎 正在搜尋 [{1}] 的直播頻道...", *game));
    try {
        if (const auto channel = chooser_.choose_channel(*game, watching_.current_channel.get(),
                                                         watching_.channel_game.get())) {
            switch_channel(*game, *channel);
            return;
        }
    } catch (const std::exception& error) {
        log(tr("❌ 查詢時發生錯誤: {1}", error.what()));
    }
    log(tr("正在等待重試..."));
}

std::vector<std::string> BrowserThread::earnable_targets() const {
    return TargetGames(host.target_games()).among(watching_.active_games.get());
}

std::optional<std::string> BrowserThread::choose_game() {
    const auto choice = chooser_.choose_game(TargetGames(host.target_games()), watching_.active_games.get(),
                                             game_order_of(host.game_order()), watching_.current_idx.get());
    if (!choice) {
        // Nothing to watch: the panel says so and the worker window leaves the channel's page, if it
        // shows one; then it waits for a target game to be set.
        const auto watched = watching_.current_channel.get();
        const bool was_watching = watched && !watched->empty();
        watching_.current_channel.set(std::nullopt);
        watching_.current_game.set(std::nullopt);
        host.update_channel(tr(NO_GAME_CHANNEL_TEXT), "");
        leave_channel_page(was_watching);
        return std::nullopt;
    }
    watching_.current_idx.set(static_cast<int>(choice->index));
    watching_.current_game.set(choice->name);
    return choice->name;
}

void BrowserThread::switch_channel(const std::string& game, const ChannelChooser::Channel& channel) {
    // Still the best, and its page still in the window (not a sign-in page or the drops inventory):
    // the page plays on as it is.
    if (watching_.current_channel.get() == channel.login && watching_.channel_game.get() == game &&
        shows_channel_page(channel.login)) {
        log(tr("🔄 繼續觀看頻道: {1} (掉寶標籤: {2})", channel.login, game));
        return;
    }
    watching_.current_channel.set(channel.login);
    watching_.channel_game.set(game);
    channel_drops_tagged_ = channel.drops_tagged;
    if (channel.drops_tagged) {
        log(tr("🔄 跳轉至頻道: {1} (掉寶標籤: {2})", channel.login, game));
    } else {
        log(tr("⚠️ 找不到 {1} 具有官方掉寶標籤的實況，暫時跳轉至 {2} 確認。", game, channel.login));
    }
    host.update_channel(channel.login, channel.drops_tagged ? game : tr("{1} (暫無掉寶標籤)", game));
    show_drops();
    load_channel(channel.login, PageProcess::new_one);
}

std::string BrowserThread::channel_page_url(const std::string& login) const {
    // The login comes from an answer: it can only ever name one path segment.
    return context().endpoints.site_root + "/" + platform::uri_escape_segment(login);
}

void BrowserThread::load_channel(const std::string& login, PageProcess process) {
    const auto window = window_.window();
    if (!window) return;
    on_channel_page_ = true;
    if (process == PageProcess::new_one) {
        window->load_url_in_new_process(channel_page_url(login));
    } else {
        window->load_url(channel_page_url(login));
    }
    // A page ended meanwhile (the worker rests, or moved on) has no stream to wake.
    start_timer(WAKE_AFTER_LOAD, [this] {
        if (on_channel_page_) _auto_wake_trick();
    });
}

void BrowserThread::leave_channel_page(bool watching) {
    const auto window = window_.window();
    if (!window || !(watching || on_channel_page_)) return;
    window->load_url(context().endpoints.off_channel_page());
    on_channel_page_ = false;
}

void BrowserThread::leave_channel(const std::string& login) {
    // The next choice stays on the channel's game when another of its channels may count.
    chooser_.left(login, watching_.channel_game.get());
    watching_.current_channel.set(std::nullopt);  // the same pass chooses again
}

void BrowserThread::set_channel_aside(const std::string& channel) {
    const std::optional<std::string> game = watching_.channel_game.get();
    const std::string at = local_clock_at(*context_.clock, chooser_.set_aside(channel));
    log(set_aside_line(channel, at));
    leave_channel(channel);
    // Its page plays nothing: the window rests until another channel is chosen.
    host.update_channel(tr(RESTING), game.value_or(""), resting_note(channel, at));
    try {
        leave_channel_page(true);
    } catch (const std::exception&) {
        // The next channel's page replaces it anyway.
    }
}

void BrowserThread::show_resting(const std::string& game, const std::string& note) {
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty()) host.update_channel(tr(RESTING), game, note);
}

}  // namespace lumbrake
