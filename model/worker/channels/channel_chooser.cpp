// Which game and channel the worker watches next: the games in order, named channels, the search and
// its filter, and the channels kept out.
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
#include "model/language/tr.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/channels/channel_chooser.h"
#include "model/worker/local_clock.h"
#include "model/worker/twitch/campaign_queries.h"
#include "model/worker/channels/channel_choice.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/channels/game_order.h"
#include "model/worker/twitch/gql_queries.h"
#include "model/worker/channels/target_games.h"
#include "platform/text.h"

namespace lumbrake {

const std::string DROPS_TAG_ID = "c2542d6d-cd10-4532-a022-731339ce952a";

namespace {

using answer::AnswerError;
using answer::Json;

// The pauses told of are forgotten past this many: a pause ends within half an hour anyway.
constexpr std::size_t TOLD_KEPT = 100;
// A channel left is kept out of the choice this long; a game whose search found nothing is tried after
// the others this long ("list" and "ending" orders).
constexpr double KEEP_OUT = 1800;
constexpr double REST = 600;
// The channels' status query names at most this many logins.
constexpr std::size_t STATUS_LOGINS = 100;
constexpr std::size_t FALLBACK_ENTRIES = 5;
constexpr std::size_t STRUCTURE_ECHO_CHARACTERS = 200;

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


std::string only_set_aside_line(const std::string& game, const std::string& channel, const std::string& at) {
    return tr("💤 [{1}] 目前只有暫時擱置的頻道 {2} 在直播，{3} 再試。", game, channel, at);
}
std::string resting_note(const std::string& channel, const std::string& at) {
    return tr("頻道 {1} 無法播放，{2} 再試", channel, at);
}
std::string only_skipped_line(const std::string& game) {
    return tr("⚠️ [{1}] 的掉寶只限略過的頻道，略過此遊戲。", game);
}
std::string live_all_skipped_line(const std::string& game) {
    return tr("⚠️ [{1}] 正在直播的頻道都已列入略過的頻道。", game);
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
        log_(tr("⚠️ 略過第 {1} 筆無法解析的頻道資料: {2}", position, error.what()));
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


ChannelChooser::ChannelChooser(Parts parts) : parts_(std::move(parts)) {}

std::optional<ChannelChooser::Game> ChannelChooser::choose_game(const TargetGames& targets,
                                                               const std::vector<std::string>& earnable_games,
                                                               GameOrder setting, int current) {
    // The target games with something to earn, in the user's order; else those with an active
    // campaign (whose drops may wait for a claim or a link); else all of them. A game whose drops
    // count only on channels the user never watches is none of them.
    const SkipList skips = skip_list();
    const auto reachable = [&](std::vector<std::string> games) {
        std::erase_if(games, [&](const std::string& game) { return only_skipped_channels(game, skips); });
        return games;
    };
    std::vector<std::string> valid = reachable(targets.among(earnable_games));
    const bool earnable = !valid.empty();
    if (!earnable) valid = reachable(targets.among(parts_.book.active_games()));
    if (valid.empty()) valid = reachable(targets.names());
    if (valid.empty()) return std::nullopt;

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
        const GameOrder order = earnable ? setting : GameOrder::rotate;
        std::map<std::string, double> ends;
        const double now = parts_.clock->now();
        for (const Campaign& campaign : parts_.book.campaigns()) {
            if (!campaign.ends_at || !earnable_now(campaign, now)) continue;
            // By the target's name as the user typed it, which the order is given.
            for (const std::string& target : valid) {
                if (!same_game(campaign.game, target)) continue;
                const auto [end, added] = ends.emplace(target, *campaign.ends_at);
                if (!added) end->second = std::min(end->second, *campaign.ends_at);
            }
        }
        std::set<std::string> resting;
        const double monotonic = parts_.clock->monotonic();
        for (const auto& [game, since] : resting_games_) {
            if (monotonic - since < REST) resting.insert(game);
        }
        index = next_game_index(order, valid, current, ends, resting);
    }
    return Game{valid[*index], *index};
}

void ChannelChooser::left(const std::string& login, const std::optional<std::string>& game) {
    left_channels_[login] = parts_.clock->monotonic();
    stay_on_game_ = game;
}

double ChannelChooser::set_aside(const std::string& login) {
    return set_aside_.set_aside(login, parts_.clock->monotonic());
}

SkipList ChannelChooser::skip_list() const {
    return parts_.skip_channels ? SkipList(parts_.skip_channels()) : SkipList();
}

std::set<std::string> ChannelChooser::skipped_of(const std::vector<std::string>& logins) const {
    const SkipList skips = skip_list();
    std::set<std::string> skipped;
    if (skips.empty()) return skipped;
    for (const std::string& login : logins) {
        if (skips.contains(login)) skipped.insert(login);
    }
    return skipped;
}

bool ChannelChooser::only_skipped_channels(const std::string& game, const SkipList& skips) {
    const std::string told_key = game_key(game);
    const auto forget = [&] {
        told_only_skipped_.erase(told_key);
        return false;
    };
    if (skips.empty()) return forget();
    const std::vector<const Campaign*> campaigns = parts_.book.earnable_of(game);
    if (campaigns.empty()) return forget();
    for (const Campaign* campaign : campaigns) {
        // A campaign that counts on any channel may count on one the user watches.
        if (campaign->channels.empty()) return forget();
        for (const std::string& login : campaign->channels) {
            if (!skips.contains(login)) return forget();
        }
    }
    // Once for each list of channels never watched: the choices meanwhile find the same.
    const auto [told, added] = told_only_skipped_.try_emplace(told_key, skips.key());
    if (added || told->second != skips.key()) {
        told->second = skips.key();
        parts_.log(only_skipped_line(game));
    }
    return true;
}

std::set<std::string> ChannelChooser::kept_out() const {
    std::set<std::string> kept_out;
    const double now = parts_.clock->monotonic();
    for (const auto& [login, left_at] : left_channels_) {
        if (now - left_at < KEEP_OUT) kept_out.insert(login);
    }
    return kept_out;
}

bool ChannelChooser::another_channel_may_count(const std::string& game) const {
    const std::vector<const Campaign*> campaigns = parts_.book.earnable_of(game);
    if (campaigns.empty()) return false;
    // A campaign that counts on any channel: the search may find another.
    if (std::any_of(campaigns.begin(), campaigns.end(), [](const Campaign* c) { return c->channels.empty(); })) {
        return true;
    }
    std::set<std::string> out = kept_out();
    out.merge(skipped_of(named_channels(campaigns, {})));
    return !named_channels(campaigns, out).empty();
}

std::optional<ChannelChooser::Channel> ChannelChooser::choose_channel(const std::string& game,
                                                                     const std::optional<std::string>& watched,
                                                                     const std::optional<std::string>& watched_game) {
    watched_ = watched;
    watched_game_ = watched_game;
    bool searching = true;
    std::optional<Channel> choice = choose_named(game, searching);
    if (!choice && searching) choice = search(game);
    if (choice) {
        resting_games_.erase(game);
    } else {
        resting_games_[game] = parts_.clock->monotonic();
    }
    return choice;
}

std::optional<ChannelChooser::Channel> ChannelChooser::choose_named(const std::string& game, bool& searching) {
    const std::vector<const Campaign*> campaigns = parts_.book.earnable_of(game);
    std::vector<const Campaign*> naming;
    for (const Campaign* campaign : campaigns) {
        if (!campaign->channels.empty()) naming.push_back(campaign);
    }
    // Campaigns that count on any channel of the game (or none known) leave the choice to the search.
    searching = campaigns.empty() || naming.size() < campaigns.size();
    if (naming.empty()) return std::nullopt;

    // The channels the user never watches are never asked about.
    std::vector<std::string> logins = named_channels(naming, skipped_of(named_channels(naming, {})));
    if (logins.empty()) {
        // Every channel named is skipped: the campaigns that count only there are out of reach, those
        // that count anywhere are left to the search.
        if (!searching) only_skipped_channels(game, skip_list());
        return std::nullopt;
    }
    if (logins.size() > STATUS_LOGINS) logins.resize(STATUS_LOGINS);
    const std::optional<Json> reply = parts_.twitch.ask(channels_status_query(logins), {"users"}, false);
    if (!reply) return std::nullopt;  // the game is tried again later
    const std::set<std::string> live = live_on_game(*reply, game);
    // The channels set aside never come; those left lately only when no other is live.
    const std::set<std::string> out = kept_out();
    const std::set<std::string> aside = set_aside_.at(parts_.clock->monotonic());
    std::vector<std::string> live_logins, live_kept_out, live_aside;
    for (const std::string& login : logins) {
        if (live.count(login) == 0) continue;
        if (aside.count(login) != 0) {
            live_aside.push_back(login);
        } else {
            (out.count(login) != 0 ? live_kept_out : live_logins).push_back(login);
        }
    }
    if (live_logins.empty() && !staying_) live_logins = live_kept_out;
    parts_.log(tr("🎯 [{1}] 的掉寶活動指定了 {2} 個頻道，其中 {3} 個正在直播。", game, logins.size(), live_logins.size()));
    if (live_logins.empty()) {
        // The campaigns that count only there are out of reach for now; those that count anywhere
        // are left to the search.
        if (!searching && !tell_only_set_aside(game, live_aside)) {
            parts_.log(tr("⚠️ [{1}] 的掉寶活動指定的頻道目前都沒有在直播，改試其他遊戲。", game));
        }
        return std::nullopt;
    }
    searching = false;
    std::vector<const Campaign*> counting = campaigns;
    for (const Campaign* campaign : parts_.book.earnable_without_game()) counting.push_back(campaign);
    return Channel{pick(game, best_channels(live_logins, counting)), true};
}

std::string ChannelChooser::pick(const std::string& game, const std::vector<std::string>& best) {
    // The watched channel, when it is among the best for its game, stays: its page plays on.
    if (watched_ && watched_game_ == game && std::find(best.begin(), best.end(), *watched_) != best.end()) {
        return *watched_;
    }
    return best[parts_.random_index(best.size())];
}

std::optional<ChannelChooser::Channel> ChannelChooser::search(const std::string& game) {
    // Twitch's search takes the game's name as Twitch writes it, which the user's may differ from.
    const std::optional<Json> reply = parts_.twitch.fetch(streams_query(twitch_name_of(game, parts_.book.active_games())));
    if (!reply || answer::is_absent(&*reply)) {
        parts_.log(tr("⚠️ 搜尋失敗：Twitch GQL API 沒有回應 (回傳為 None)。可能會在幾秒後重試。"));
        return std::nullopt;
    }
    // Refused: logged as such, and the search is tried again later.
    if (parts_.twitch.refused(*reply, {"game"})) return std::nullopt;
    if (!reply->is_object() || !reply->contains("data") ||
        answer::tested_member(reply->at("data"), "game") == nullptr ||
        answer::tested_member(reply->at("data").at("game"), "streams") == nullptr) {
        parts_.log(tr("⚠️ GQL 回傳資料結構錯誤或該遊戲不存在: {1}",
                      first_characters(dumps_ascii(*reply), STRUCTURE_ECHO_CHARACTERS)));
        return std::nullopt;
    }

    const Json& streams = reply->at("data").at("game").at("streams");
    const Json& edges = answer::expect_list(answer::required_member(streams, "edges"), "edges");
    parts_.log(tr("📊 獲取到 {1} 個 [{2}] 頻道，開始進行標籤與關鍵字過濾...", edges.size(), game));
    StreamEntries entries(edges, parts_.log);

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
    parts_.log(tr("🎯 過濾完成，共有 {1} 個頻道為掉寶實況。", drops_edges.size()));

    // Without one, a live stream among the first few entries serves for now.
    std::vector<const Json*> first_entries;
    for (const Json& entry : edges) {
        if (first_entries.size() == FALLBACK_ENTRIES) break;
        first_entries.push_back(&entry);
    }
    // The channels the user never watches never serve, nor count as drops-enabled ones.
    const SkipList skips = skip_list();
    const auto wanted = [&](std::vector<std::string> logins) {
        std::erase_if(logins, [&](const std::string& login) { return skips.contains(login); });
        return logins;
    };
    const bool drops_tagged =
        !drops_edges.empty() && (skips.empty() || !wanted(entries.live_channels(drops_edges, {})).empty());
    const std::vector<const Json*>& chosen_from = drops_tagged ? drops_edges : first_entries;
    // The channels set aside never serve; a channel left lately serves again when it is the only one
    // live, unless the choice stayed on its game for another one.
    const std::set<std::string> aside = set_aside_.at(parts_.clock->monotonic());
    std::set<std::string> out = kept_out();
    out.insert(aside.begin(), aside.end());
    std::vector<std::string> live = wanted(entries.live_channels(chosen_from, out));
    if (live.empty() && !staying_) live = wanted(entries.live_channels(chosen_from, aside));
    if (live.empty()) {
        const std::vector<std::string> live_any = entries.live_channels(chosen_from, {});
        if (!live_any.empty() && wanted(live_any).empty()) {
            parts_.log(live_all_skipped_line(game));
        } else if (!tell_only_set_aside(game, wanted(live_any))) {
            parts_.log(tr("⚠️ 找不到 {1} 任何實況，該遊戲目前沒有人直播。", game));
        }
        return std::nullopt;
    }
    // Campaigns of no game that name some of these channels count there too.
    return Channel{pick(game, best_channels(live, parts_.book.earnable_without_game())), drops_tagged};
}

bool ChannelChooser::tell_only_set_aside(const std::string& game, const std::vector<std::string>& live) {
    const double now = parts_.clock->monotonic();
    std::optional<std::string> first;
    double until = 0;
    for (const std::string& login : live) {
        const std::optional<double> aside = set_aside_.until(login, now);
        if (aside && (!first || *aside < until)) {
            first = login;
            until = *aside;
        }
    }
    if (!first) return false;
    const std::string at = local_clock_at(*parts_.clock, until);
    // Once for each pause: the searches meanwhile find the same.
    if (told_set_aside_.size() > TOLD_KEPT) told_set_aside_.clear();
    if (told_set_aside_.insert(*first + '\n' + std::to_string(until)).second) {
        parts_.log(only_set_aside_line(game, *first, at));
    }
    parts_.show_resting(game, resting_note(*first, at));
    return true;
}

}  // namespace lumbrake
