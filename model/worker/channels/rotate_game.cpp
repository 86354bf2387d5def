#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/json/json_text.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/browser_thread.h"
#include "model/worker/twitch/campaign_queries.h"
#include "model/worker/channels/channel_choice.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/channels/game_order.h"
#include "model/worker/twitch/gql_queries.h"
#include "model/worker/channels/target_games.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

using answer::AnswerError;
using answer::Json;

const std::string NO_GAME_CHANNEL_TEXT = "未設定或無可用遊戲";
// A channel left is kept out of the choice this long; a game whose search found nothing is tried after
// the others this long ("list" and "ending" orders).
constexpr double KEEP_OUT = 1800;
constexpr double REST = 600;
// The channels' status query names at most this many logins.
constexpr std::size_t STATUS_LOGINS = 100;
constexpr std::size_t FALLBACK_ENTRIES = 5;
constexpr std::size_t STRUCTURE_ECHO_CHARACTERS = 200;
// The wake routine runs this long after a channel page is loaded.
constexpr double WAKE_AFTER_LOAD = 5.0;

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0U) != 0x80U;
        if (starts_character) {
            if (seen == count) break;
            ++seen;
        }
    }
    return text.substr(0, end);
}

// A text member that is tested for, lower-cased; missing, null or empty give the empty text.
std::string lowered_text(const Json& parent, const std::string& key) {
    const Json* value = answer::tested_member(parent, key);
    if (value == nullptr) return "";
    return platform::utf8_lower(answer::expect_text(*value, key));
}

// A list member that is tested for; missing, null or empty give an empty list.
const Json& tested_list(const Json& parent, const std::string& key) {
    static const Json EMPTY_LIST = Json::array();
    const Json* value = answer::tested_member(parent, key);
    return value == nullptr ? EMPTY_LIST : answer::expect_list(*value, key);
}


bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The stream of a stream entry: present and not null, or the answer is malformed.
const Json& stream_node(const Json& entry) {
    const Json& node = answer::required_member(entry, "node");
    if (node.is_null()) throw AnswerError("node is null");
    return node;
}

bool is_live(const Json& node) {
    const Json* type = answer::find_member(node, "type");
    return type != nullptr && *type == "live";
}

// Whether a live stream looks drops-enabled: the drops tag, "drop" or "掉寶" in the title, or "drop"
// in a tag's or free-form tag's name. The tests are made in this order and stop at the first hit.
bool is_drops_enabled(const Json& node) {
    const std::string title = lowered_text(node, "title");
    const Json& tags = tested_list(node, "tags");
    const Json& free_tags = tested_list(node, "freeformTags");

    for (const Json& tag : tags) {
        const Json* id = answer::find_member(tag, "id");
        if (id != nullptr && *id == DROPS_TAG_ID) return true;
    }
    if (contains(title, "drop") || contains(title, "掉寶")) return true;
    for (const Json& tag : tags) {
        if (contains(lowered_text(tag, "localizedName"), "drop")) return true;
    }
    for (const Json& tag : free_tags) {
        if (contains(lowered_text(tag, "name"), "drop")) return true;
    }
    return false;
}

// The stream entries of one answer. An entry that cannot be read is left out with one line naming
// its place in the answer, and is not looked at again.
class StreamEntries {
public:
    StreamEntries(const Json& edges, std::function<void(const std::string&)> log)
        : first_(edges.empty() ? nullptr : &edges.front()), log_(std::move(log)) {}

    void skip(const Json* entry, const std::exception& error) {
        if (!skipped_.insert(entry).second) return;
        const auto position = static_cast<std::size_t>(entry - first_) + 1;
        log_("⚠️ 略過第 " + std::to_string(position) + " 筆無法解析的頻道資料: " + error.what());
    }

    // The logins of the live entries among `entries`, leaving out `kept_out` and the entries whose
    // login is null or empty (no channel to load). Every entry must say its node and type, and every
    // live one its broadcaster's login.
    std::vector<std::string> live_channels(const std::vector<const Json*>& entries, const std::set<std::string>& kept_out) {
        std::vector<std::string> live;
        for (const Json* entry : entries) {
            if (skipped_.count(entry) != 0) continue;
            try {
                const Json& node = stream_node(*entry);
                const Json& type = answer::required_member(node, "type");
                if (type != "live") continue;
                const Json& broadcaster = answer::required_member(node, "broadcaster");
                if (broadcaster.is_null()) throw AnswerError("broadcaster is null");
                const Json& login = answer::required_member(broadcaster, "login");
                if (login.is_null()) continue;
                const std::string& name = answer::expect_text(login, "login");
                if (!name.empty() && kept_out.count(name) == 0) live.push_back(name);
            } catch (const std::exception& error) {
                skip(entry, error);
            }
        }
        return live;
    }

private:
    const Json* first_;
    std::function<void(const std::string&)> log_;
    std::set<const Json*> skipped_;
};

}  // namespace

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
    start_timer(WAKE_AFTER_LOAD, [this] { _auto_wake_trick(); });
}

void BrowserThread::leave_channel_page(bool watching) {
    const auto window = window_.window();
    if (!window || !(watching || on_channel_page_)) return;
    window->load_url(context().endpoints.off_channel_page());
    on_channel_page_ = false;
}

void BrowserThread::rotate_game() {
    const std::optional<std::string> game = choose_game();
    if (!game) return;
    // Twitch's search takes the game's name as Twitch writes it, which the user's may differ from.
    const std::string query = streams_query(twitch_name_of(*game, book_.active_games()));
    log("🔎 正在搜尋 [" + *game + "] 的直播頻道...");
    try {
        if (const auto channel = choose_channel(*game, query)) {
            switch_channel(*game, *channel);
            return;
        }
    } catch (const std::exception& error) {
        log(std::string("❌ 查詢時發生錯誤: ") + error.what());
    }
    log("正在等待重試...");
}

std::vector<std::string> BrowserThread::earnable_targets() const {
    return TargetGames(host.target_games()).among(watching_.active_games.get());
}

std::optional<std::string> BrowserThread::choose_game() {
    // The target games with something to earn, in the user's order; else those with an active
    // campaign (whose drops may wait for a claim or a link); else all of them.
    const TargetGames targets(host.target_games());
    std::vector<std::string> valid = earnable_targets();
    const bool earnable = !valid.empty();
    if (!earnable) valid = targets.among(book_.active_games());
    if (valid.empty()) valid = targets.names();

    if (valid.empty()) {
        // Nothing to watch: the panel says so and the worker window leaves the channel's page, if it
        // shows one; then it waits for a target game to be set.
        const auto watched = watching_.current_channel.get();
        const bool was_watching = watched && !watched->empty();
        watching_.current_channel.set(std::nullopt);
        watching_.current_game.set(std::nullopt);
        host.update_channel(NO_GAME_CHANNEL_TEXT, "");
        leave_channel_page(was_watching);
        return std::nullopt;
    }

    std::optional<std::size_t> index;
    staying_ = false;
    // After a channel was left, the choice stays on its game while another of its channels may count.
    if (const auto left_game = std::exchange(stay_on_game_, std::nullopt); left_game && earnable) {
        const auto found = std::find(valid.begin(), valid.end(), *left_game);
        if (found != valid.end() && another_channel_may_count(*left_game)) {
            index = static_cast<std::size_t>(found - valid.begin());
            staying_ = true;
        }
    }
    if (!index) {
        // Without anything to earn the games are taken in turn, whatever the order set.
        const GameOrder order = earnable ? game_order_of(host.game_order()) : GameOrder::rotate;
        std::map<std::string, double> ends;
        const double now = context_.clock->now();
        for (const Campaign& campaign : book_.campaigns()) {
            if (!campaign.ends_at || !earnable_now(campaign, now)) continue;
            // By the target's name as the user typed it, which the order is given.
            for (const std::string& target : valid) {
                if (!same_game(campaign.game, target)) continue;
                const auto [end, added] = ends.emplace(target, *campaign.ends_at);
                if (!added) end->second = std::min(end->second, *campaign.ends_at);
            }
        }
        std::set<std::string> resting;
        const double monotonic = context_.clock->monotonic();
        for (const auto& [game, since] : resting_games_) {
            if (monotonic - since < REST) resting.insert(game);
        }
        index = next_game_index(order, valid, watching_.current_idx.get(), ends, resting);
    }
    watching_.current_idx.set(static_cast<int>(*index));
    const std::string game = valid[*index];
    watching_.current_game.set(game);
    return game;
}

std::set<std::string> BrowserThread::kept_out_channels() const {
    std::set<std::string> kept_out;
    const double now = context_.clock->monotonic();
    for (const auto& [login, left_at] : left_channels_) {
        if (now - left_at < KEEP_OUT) kept_out.insert(login);
    }
    return kept_out;
}

bool BrowserThread::another_channel_may_count(const std::string& game) const {
    const std::vector<const Campaign*> campaigns = book_.earnable_of(game);
    if (campaigns.empty()) return false;
    // A campaign that counts on any channel: the search may find another.
    if (std::any_of(campaigns.begin(), campaigns.end(), [](const Campaign* c) { return c->channels.empty(); })) {
        return true;
    }
    return !named_channels(campaigns, kept_out_channels()).empty();
}

std::optional<BrowserThread::ChannelChoice> BrowserThread::choose_channel(const std::string& game,
                                                                          const std::string& query) {
    bool search = true;
    std::optional<ChannelChoice> choice = choose_named_channel(game, search);
    if (!choice && search) choice = search_channel(game, query);
    if (choice) {
        resting_games_.erase(game);
    } else {
        resting_games_[game] = context_.clock->monotonic();
    }
    return choice;
}

std::optional<BrowserThread::ChannelChoice> BrowserThread::choose_named_channel(const std::string& game,
                                                                                bool& search) {
    const std::vector<const Campaign*> campaigns = book_.earnable_of(game);
    std::vector<const Campaign*> naming;
    for (const Campaign* campaign : campaigns) {
        if (!campaign->channels.empty()) naming.push_back(campaign);
    }
    // Campaigns that count on any channel of the game (or none known) leave the choice to the search.
    search = campaigns.empty() || naming.size() < campaigns.size();
    if (naming.empty()) return std::nullopt;

    std::vector<std::string> logins = named_channels(naming, {});
    if (logins.size() > STATUS_LOGINS) logins.resize(STATUS_LOGINS);
    const std::optional<Json> reply = gql_.ask(channels_status_query(logins), {"users"}, false);
    if (!reply) return std::nullopt;  // the game is tried again later
    const std::set<std::string> live = live_on_game(*reply, game);
    // The channels set aside never come; those left lately only when no other is live.
    const std::set<std::string> kept_out = kept_out_channels();
    const std::set<std::string> aside = set_aside_.at(context_.clock->monotonic());
    std::vector<std::string> live_logins, live_kept_out, live_aside;
    for (const std::string& login : logins) {
        if (live.count(login) == 0) continue;
        if (aside.count(login) != 0) {
            live_aside.push_back(login);
        } else {
            (kept_out.count(login) != 0 ? live_kept_out : live_logins).push_back(login);
        }
    }
    if (live_logins.empty() && !staying_) live_logins = live_kept_out;
    log("🎯 [" + game + "] 的掉寶活動指定了 " + std::to_string(logins.size()) + " 個頻道，其中 " +
        std::to_string(live_logins.size()) + " 個正在直播。");
    if (live_logins.empty()) {
        // The campaigns that count only there are out of reach for now; those that count anywhere
        // are left to the search.
        if (!search && !tell_only_set_aside(game, live_aside)) {
            log("⚠️ [" + game + "] 的掉寶活動指定的頻道目前都沒有在直播，改試其他遊戲。");
        }
        return std::nullopt;
    }
    search = false;
    std::vector<const Campaign*> counting = campaigns;
    for (const Campaign* campaign : book_.earnable_without_game()) counting.push_back(campaign);
    return ChannelChoice{pick_channel(game, best_channels(live_logins, counting)), true};
}

std::string BrowserThread::pick_channel(const std::string& game, const std::vector<std::string>& best) {
    // The watched channel, when it is among the best for its game, stays: its page plays on.
    const auto channel = watching_.current_channel.get();
    if (channel && watching_.channel_game.get() == game && std::find(best.begin(), best.end(), *channel) != best.end()) {
        return *channel;
    }
    return best[context().random_index(best.size())];
}

std::optional<BrowserThread::ChannelChoice> BrowserThread::search_channel(const std::string& game,
                                                                          const std::string& query) {
    const std::optional<Json> reply = fetch_gql(query);
    if (!reply || answer::is_absent(&*reply)) {
        log("⚠️ 搜尋失敗：Twitch GQL API 沒有回應 (回傳為 None)。可能會在幾秒後重試。");
        return std::nullopt;
    }
    // Refused: logged as such, and the search is tried again later.
    if (gql_.refused(*reply, {"game"})) return std::nullopt;
    if (!reply->is_object() || !reply->contains("data") ||
        answer::tested_member(reply->at("data"), "game") == nullptr ||
        answer::tested_member(reply->at("data").at("game"), "streams") == nullptr) {
        log("⚠️ GQL 回傳資料結構錯誤或該遊戲不存在: " +
            first_characters(dumps_ascii(*reply), STRUCTURE_ECHO_CHARACTERS));
        return std::nullopt;
    }

    const Json& streams = reply->at("data").at("game").at("streams");
    const Json& edges = answer::expect_list(answer::required_member(streams, "edges"), "edges");
    log("📊 獲取到 " + std::to_string(edges.size()) + " 個 [" + game + "] 頻道，開始進行標籤與關鍵字過濾...");
    StreamEntries entries(edges, [this](const std::string& line) { log(line); });

    // The live streams that look drops-enabled.
    std::vector<const Json*> drops_edges;
    for (const Json& entry : edges) {
        try {
            const Json& node = stream_node(entry);
            if (is_live(node) && is_drops_enabled(node)) drops_edges.push_back(&entry);
        } catch (const std::exception& error) {
            entries.skip(&entry, error);
        }
    }
    log("🎯 過濾完成，共有 " + std::to_string(drops_edges.size()) + " 個頻道為掉寶實況。");

    // Without one, a live stream among the first few entries serves for now.
    std::vector<const Json*> first_entries;
    for (const Json& entry : edges) {
        if (first_entries.size() == FALLBACK_ENTRIES) break;
        first_entries.push_back(&entry);
    }
    const bool drops_tagged = !drops_edges.empty();
    const std::vector<const Json*>& chosen_from = drops_tagged ? drops_edges : first_entries;
    // The channels set aside never serve; a channel left lately serves again when it is the only one
    // live, unless the choice stayed on its game for another one.
    const std::set<std::string> aside = set_aside_.at(context_.clock->monotonic());
    std::set<std::string> kept_out = kept_out_channels();
    kept_out.insert(aside.begin(), aside.end());
    std::vector<std::string> live = entries.live_channels(chosen_from, kept_out);
    if (live.empty() && !staying_) live = entries.live_channels(chosen_from, aside);
    if (live.empty()) {
        if (!tell_only_set_aside(game, entries.live_channels(chosen_from, {}))) {
            log("⚠️ 找不到 " + game + " 任何實況，該遊戲目前沒有人直播。");
        }
        return std::nullopt;
    }
    // Campaigns of no game that name some of these channels count there too.
    return ChannelChoice{pick_channel(game, best_channels(live, book_.earnable_without_game())), drops_tagged};
}

void BrowserThread::switch_channel(const std::string& game, const ChannelChoice& channel) {
    // Still the best, and its page still in the window (not a sign-in page or the drops inventory):
    // the page plays on as it is.
    if (watching_.current_channel.get() == channel.login && watching_.channel_game.get() == game && shows_channel_page(channel.login)) {
        log("🔄 繼續觀看頻道: " + channel.login + " (掉寶標籤: " + game + ")");
        return;
    }
    watching_.current_channel.set(channel.login);
    watching_.channel_game.set(game);
    channel_drops_tagged_ = channel.drops_tagged;
    if (channel.drops_tagged) {
        log("🔄 跳轉至頻道: " + channel.login + " (掉寶標籤: " + game + ")");
    } else {
        log("⚠️ 找不到 " + game + " 具有官方掉寶標籤的實況，暫時跳轉至 " + channel.login + " 確認。");
    }
    host.update_channel(channel.login, channel.drops_tagged ? game : game + " (暫無掉寶標籤)");
    show_drops();
    load_channel(channel.login, PageProcess::new_one);
}

}  // namespace lumbrake
