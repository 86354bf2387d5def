#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/worker/answer_reading.h"
#include "model/worker/browser_thread.h"
#include "model/worker/gql_queries.h"
#include "model/worker/json_text.h"
#include "model/worker/target_list.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

using answer::AnswerError;
using answer::Json;

const std::string NO_GAME_CHANNEL_TEXT = "未設定或無可用遊戲";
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

    // The login of one live entry among `entries`, chosen with `random_index`; no value when none
    // is live (or the chosen one names no login). Every entry must say its node and type, and every
    // live one its broadcaster's login.
    std::optional<std::string> pick_live_channel(const std::vector<const Json*>& entries,
                                                 const std::function<std::size_t(std::size_t)>& random_index) {
        std::vector<std::optional<std::string>> live;
        for (const Json* entry : entries) {
            if (skipped_.count(entry) != 0) continue;
            try {
                const Json& node = stream_node(*entry);
                const Json& type = answer::required_member(node, "type");
                if (type != "live") continue;
                const Json& broadcaster = answer::required_member(node, "broadcaster");
                if (broadcaster.is_null()) throw AnswerError("broadcaster is null");
                const Json& login = answer::required_member(broadcaster, "login");
                if (login.is_null()) {
                    live.emplace_back(std::nullopt);
                } else {
                    live.emplace_back(answer::expect_text(login, "login"));
                }
            } catch (const std::exception& error) {
                skip(entry, error);
            }
        }
        if (live.empty()) return std::nullopt;
        return live[random_index(live.size())];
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
    const auto window = _worker_window.get();
    if (!window) return;
    if (process == PageProcess::new_one) {
        window->load_url_in_new_process(channel_page_url(login));
    } else {
        window->load_url(channel_page_url(login));
    }
    start_timer(WAKE_AFTER_LOAD, [this] { _auto_wake_trick(); });
}

void BrowserThread::rotate_game() {
    const std::optional<std::string> game = choose_game();
    if (!game) return;
    const std::string query = streams_query(*game);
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
    const std::vector<std::string> active = active_games.get();
    std::vector<std::string> earnable;
    for (const std::string& target : split_target_games(host.target_games())) {
        if (std::find(active.begin(), active.end(), target) != active.end() && blocked_games_.count(target) == 0) {
            earnable.push_back(target);
        }
    }
    return earnable;
}

std::optional<std::string> BrowserThread::choose_game() {
    // The target games that have drops in progress, in the user's order; all of them when none has.
    const std::vector<std::string> targets = split_target_games(host.target_games());
    const std::vector<std::string> active = active_games.get();
    std::vector<std::string> valid;
    for (const std::string& target : targets) {
        if (std::find(active.begin(), active.end(), target) != active.end()) valid.push_back(target);
    }
    // Of those, the games with a drop that can still be earned (a connected campaign, time enough
    // before its end) come first.
    if (std::vector<std::string> earnable = earnable_targets(); !earnable.empty()) valid = std::move(earnable);
    if (valid.empty()) valid = targets;

    if (valid.empty()) {
        // Nothing to watch: the panel says so and the worker window leaves the channel.
        current_channel.set(std::nullopt);
        current_game.set(std::nullopt);
        host.update_channel(NO_GAME_CHANNEL_TEXT, "");
        if (const auto window = _worker_window.get()) window->load_url(context().endpoints.off_channel_page());
        return std::nullopt;
    }

    // The next game after the one watched last, round the list.
    const auto count = static_cast<int>(valid.size());
    const int index = (current_idx.get() % count + 1) % count;
    current_idx.set(index);
    const std::string game = valid[static_cast<std::size_t>(index)];
    current_game.set(game);
    return game;
}

std::optional<BrowserThread::ChannelChoice> BrowserThread::choose_channel(const std::string& game,
                                                                          const std::string& query) {
    const std::optional<Json> reply = fetch_gql(query);
    if (!reply || answer::is_absent(&*reply)) {
        log("⚠️ 搜尋失敗：Twitch GQL API 沒有回應 (回傳為 None)。可能會在幾秒後重試。");
        return std::nullopt;
    }
    // Refused: logged as such, and the search is tried again later.
    if (refused(*reply)) return std::nullopt;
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
    const std::optional<std::string> login =
        entries.pick_live_channel(drops_tagged ? drops_edges : first_entries, context().random_index);
    if (!login || login->empty()) {
        log("⚠️ 找不到 " + game + " 任何實況，該遊戲目前沒有人直播。");
        return std::nullopt;
    }
    return ChannelChoice{*login, drops_tagged};
}

void BrowserThread::switch_channel(const std::string& game, const ChannelChoice& channel) {
    current_channel.set(channel.login);
    channel_game.set(game);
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
