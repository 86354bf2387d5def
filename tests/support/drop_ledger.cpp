/*
 * Turns a scenario's drop campaigns into live state and answers for it: playback reports become
 * whole minutes, minutes finish drops, and claims turn finished drops into dated awards. The
 * constructor fills the campaign list once; later reports and claims change only the progress and
 * awards inside it. The JSON answers are built from that state on each call, so they show whatever
 * the last report or claim left. The inventory carries progress, the campaign lists carry terms,
 * and the reward list carries awards.
 */
#include "tests/support/drop_ledger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace lumbrake::testing {

// Works in whole seconds, so a moment within a second loses its fraction when written and read
// back.
std::string twitch_time(DropLedger::Time time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char written[32];
    std::strftime(written, sizeof written, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return written;
}

// Only the part up to the seconds is matched; what follows it is not looked at, and the time is
// taken as UTC whatever it says.
std::optional<DropLedger::Time> parse_twitch_time(const std::string& text) {
    std::tm utc{};
    const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    if (end == nullptr) return std::nullopt;
    // timegm reads the fields as UTC; mktime would shift them by the machine's own time zone.
    return std::chrono::system_clock::from_time_t(timegm(&utc));
}

// An FNV-1a hash of the name's bytes, folded into six digits: a remainder of 0 gives 100000 and
// 899999 gives 999999. It depends on nothing but the name, so no table of ids is needed, though
// two names can in principle share one. The unsigned arithmetic wraps by definition.
std::string game_id(const std::string& game) {
    unsigned hash = 2166136261U;
    for (const char c : game) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    return std::to_string(100000 + hash % 900000);
}

std::string user_id(const std::string& login) { return "u-" + login; }

std::string display_name(const std::string& login) {
    std::string shown = login;
    // toupper needs a value in the range of unsigned char, so a byte above 127 must not reach it
    // as a negative char.
    if (!shown.empty()) shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    return shown;
}

// True also for a campaign without drops, which credit then passes over.
bool DropLedger::Campaign::finished() const {
    return std::all_of(drops.begin(), drops.end(), [](const Drop& drop) { return drop.finished(); });
}

bool DropLedger::Campaign::all_claimed() const {
    return std::all_of(drops.begin(), drops.end(), [](const Drop& drop) { return drop.claimed; });
}

// The start is inclusive and the end exclusive: at the very second of the end, nothing counts any
// more. A bound that did not parse as a time leaves that side open. Progress is not considered
// here; credit leaves out finished campaigns itself.
bool DropLedger::Campaign::counts_on(const std::string& login, const std::string& on_game, Time now) const {
    if (status != "ACTIVE" || !connected) return false;
    if ((starts && now < *starts) || (ends && now >= *ends)) return false;
    if (!game.empty() && game != on_game) return false;
    return channels.empty() || std::find(channels.begin(), channels.end(), login) != channels.end();
}

// Neither dates nor status matter here, so a campaign that has ended stays listed while a drop of
// it is unclaimed. One without drops is not listed even when begun, since all_claimed holds for
// it.
bool DropLedger::Campaign::in_inventory() const {
    const bool started = begun || std::any_of(drops.begin(), drops.end(), [](const Drop& drop) {
        return drop.minutes > 0 || drop.claimed;
    });
    return started && !all_claimed();
}

// Missing "id", "game" or "drops" keys, or a drop without "id" or "required", make the json
// library throw. The minute is kept at 1 ms or more because report divides by it: 0.0001 seconds
// would round to 0.
DropLedger::DropLedger(const nlohmann::json& campaigns, double seconds_per_minute, Time now)
    : minute_ms_(std::max<std::int64_t>(1, std::llround(seconds_per_minute * 1000))) {
    for (const auto& given : campaigns) {
        Campaign campaign;
        campaign.id = given.at("id").get<std::string>();
        campaign.name = given.value("name", campaign.id);
        const auto& game = given.at("game");
        campaign.game = game.is_null() ? "" : game.get<std::string>();
        campaign.status = given.value("status", "ACTIVE");
        campaign.start_at = given.value("startAt", twitch_time(now - std::chrono::hours(24)));
        campaign.end_at = given.value("endAt", "");
        campaign.starts = parse_twitch_time(campaign.start_at);
        campaign.ends = parse_twitch_time(campaign.end_at);
        campaign.connected = given.value("isAccountConnected", true);
        campaign.link_url = given.value("accountLinkURL", "");
        campaign.channels = given.value("channels", std::vector<std::string>{});
        campaign.list_details = given.value("list_details", true);
        campaign.begun = given.value("begun", false);
        for (const auto& drop : given.at("drops")) {
            Drop entry;
            entry.id = drop.at("id").get<std::string>();
            entry.name = drop.value("name", entry.id);
            entry.required = drop.at("required").get<int>();
            // Capped so that minutes never start above the requirement, as credit also keeps them.
            entry.minutes = std::min(entry.required, drop.value("minutes", 0));
            entry.claimed = drop.value("claimed", false);
            entry.claim_fails = drop.value("claim_fails", false);
            entry.benefit_id = "b-" + entry.id;
            if (drop.contains("benefit")) {
                entry.benefit_id = drop["benefit"].value("id", entry.benefit_id);
                entry.benefit_name = drop["benefit"].value("name", "");
                entry.benefit_image = drop["benefit"].value("image", "");
            }
            // A claimed drop leaves here with an award time or the constructor throws. With the
            // default start, a day before now, and no claimed_at, the award falls 23 hours 59
            // minutes before now.
            if (entry.claimed) {
                const std::string at = drop.value("claimed_at", "");
                entry.awarded_at = at.empty() ? campaign.starts.value_or(now) + std::chrono::minutes(1)
                                              : parse_twitch_time(at);
                if (!entry.awarded_at) {
                    throw std::invalid_argument("drop " + entry.id + ": claimed_at is not a time: " + at);
                }
            }
            campaign.drops.push_back(std::move(entry));
        }
        campaigns_.push_back(std::move(campaign));
    }
}

// Milliseconds are summed per page load and game, and only newly completed minutes are passed to
// credit. With a minute of 1000 ms, counting reports at 700, 1500 and 1900 give 0, 1 and 0
// minutes, and one at 2000 gives the next.
int DropLedger::report(const std::string& page, const std::string& login, const std::string& game,
                       std::int64_t advanced_ms, bool counts, Time now) {
    Load& load = loads_[page];
    // advanced_ms is a running total, so a repeated or lower figure adds nothing and the highest
    // one seen stays the mark.
    const std::int64_t step = std::max<std::int64_t>(0, advanced_ms - load.last_advanced_ms);
    load.last_advanced_ms = std::max(load.last_advanced_ms, advanced_ms);
    // The mark has already moved by now, so video that advanced while not counting is not made up
    // for by a later counting report.
    if (!counts || step == 0) return 0;
    if (std::none_of(campaigns_.begin(), campaigns_.end(),
                     [&](const Campaign& campaign) { return campaign.counts_on(login, game, now); })) {
        for_nothing_ms_ += step;
    }
    const std::int64_t counted = load.counted_ms[game] += step;
    const int whole = static_cast<int>(counted / minute_ms_);
    const int fresh = whole - load.credited[game];
    // Noted before credit runs and whether or not a campaign takes the minutes: those that found
    // no campaign are spent, not saved for one that starts later.
    load.credited[game] = whole;
    return fresh > 0 ? credit(login, game, fresh, now) : 0;
}

// Drops of a campaign advance side by side, not one after another. With drops needing 30 and 60
// from zero, 40 minutes leave them at 30 and 40.
int DropLedger::credit(const std::string& login, const std::string& game, int minutes, Time now) {
    int earned = 0;
    for (auto& campaign : campaigns_) {
        if (!campaign.counts_on(login, game, now) || campaign.finished()) continue;
        int left = 0;
        // The drop furthest from its requirement decides how many minutes the campaign can still
        // use.
        for (const auto& drop : campaign.drops) left = std::max(left, drop.required - drop.minutes);
        const int used = std::min(left, minutes);
        for (auto& drop : campaign.drops) drop.minutes = std::min(drop.required, drop.minutes + used);
        // The largest use, not the sum: if one campaign uses 10 of the minutes and another 40, the
        // report earned 40.
        earned = std::max(earned, used);
    }
    return earned;
}

// The order of the checks decides the answer when several apply: a claimed drop says so even if
// its account is not connected. Status and dates are not checked, so a finished drop can be
// claimed after its campaign ends. Outcomes other than claimed change nothing, so a refused drop
// stays claimable.
DropLedger::ClaimOutcome DropLedger::claim(const std::string& drop_id, Time now) {
    for (auto& campaign : campaigns_) {
        for (auto& drop : campaign.drops) {
            if (drop.id != drop_id) continue;
            if (drop.claimed) return ClaimOutcome::already_claimed;
            if (!campaign.connected) return ClaimOutcome::not_connected;
            if (!drop.finished()) return ClaimOutcome::not_finished;
            if (drop.claim_fails) return ClaimOutcome::refused;
            drop.claimed = true;
            drop.awarded_at = now;
            return ClaimOutcome::claimed;
        }
    }
    return ClaimOutcome::unknown_drop;
}

int DropLedger::minutes(const std::string& drop_id) const {
    for (const auto& campaign : campaigns_) {
        for (const auto& drop : campaign.drops) {
            if (drop.id == drop_id) return drop.minutes;
        }
    }
    return -1;
}

// Keeps fractions, unlike the credited minutes: 1500 ms at 1000 ms a minute is 1.5.
double DropLedger::minutes_for_nothing() const {
    return static_cast<double>(for_nothing_ms_) / static_cast<double>(minute_ms_);
}

// The pointers lead into the ledger's own campaigns, so they must not outlive it, and a later
// claim or report shows through them.
std::vector<std::pair<const DropLedger::Campaign*, const DropLedger::Drop*>> DropLedger::claimable() const {
    std::vector<std::pair<const Campaign*, const Drop*>> found;
    for (const auto& campaign : campaigns_) {
        for (const auto& drop : campaign.drops) {
            if (drop.finished() && !drop.claimed) found.emplace_back(&campaign, &drop);
        }
    }
    return found;
}

std::vector<std::pair<const DropLedger::Campaign*, const DropLedger::Drop*>> DropLedger::claimable_on(
    const std::string& login, const std::string& game) const {
    auto found = claimable();
    std::erase_if(found, [&](const auto& entry) {
        const Campaign& campaign = *entry.first;
        // A campaign with a game is matched by game alone, without regard to its channel list; one
        // without a game must name the channel, so an empty list offers it nowhere.
        if (!campaign.game.empty()) return campaign.game != game;
        return std::find(campaign.channels.begin(), campaign.channels.end(), login) == campaign.channels.end();
    });
    return found;
}

nlohmann::json DropLedger::inventory() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& campaign : campaigns_) {
        if (!campaign.in_inventory()) continue;
        nlohmann::json drops = nlohmann::json::array();
        for (const auto& drop : campaign.drops) {
            // The drop's own id serves as its instance id, the value claim looks for, and is null
            // unless the drop can be claimed now. The extra braces around the benefit make
            // benefitEdges an array holding one object.
            drops.push_back({{"id", drop.id},
                             {"name", drop.name},
                             {"requiredMinutesWatched", drop.required},
                             {"benefitEdges",
                              {{{"benefit",
                                 {{"id", drop.benefit_id},
                                  {"name", drop.benefit_name},
                                  {"imageAssetURL", drop.benefit_image}}}}}},
                             {"self",
                              {{"currentMinutesWatched", drop.minutes},
                               {"isClaimed", drop.claimed},
                               {"dropInstanceID", drop.finished() && !drop.claimed ? nlohmann::json(drop.id)
                                                                                   : nlohmann::json()}}}});
        }
        list.push_back({{"id", campaign.id},
                        {"name", campaign.name},
                        {"status", campaign.status},
                        {"game", campaign.game.empty() ? nlohmann::json() : nlohmann::json{{"name", campaign.game}}},
                        {"endAt", campaign.end_at},
                        {"self", {{"isAccountConnected", campaign.connected}}},
                        {"accountLinkURL", campaign.link_url},
                        {"timeBasedDrops", std::move(drops)}});
    }
    return list;
}

// Gathers awards by reward id across campaigns: two claimed drops sharing an id give one entry
// with a totalCount of 2. Whether their campaigns are still in the inventory makes no difference.
nlohmann::json DropLedger::game_event_drops() const {
    struct Reward {
        const Drop* latest = nullptr;
        int count = 0;
    };
    // The map sorts by id, so the order of first appearance is kept apart.
    std::vector<std::string> order;
    std::map<std::string, Reward> rewards;
    for (const auto& campaign : campaigns_) {
        for (const auto& drop : campaign.drops) {
            if (!drop.awarded_at) continue;
            auto [found, fresh] = rewards.try_emplace(drop.benefit_id);
            if (fresh) order.push_back(drop.benefit_id);
            Reward& reward = found->second;
            ++reward.count;
            // The strict comparison lets the drop found first keep its place when two awards have
            // the same time.
            if (reward.latest == nullptr || *drop.awarded_at > *reward.latest->awarded_at) reward.latest = &drop;
        }
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : order) {
        const Reward& reward = rewards.at(id);
        list.push_back({{"id", id},
                        {"name", reward.latest->benefit_name},
                        {"imageURL", reward.latest->benefit_image},
                        {"lastAwardedAt", twitch_time(*reward.latest->awarded_at)},
                        {"totalCount", reward.count}});
    }
    return list;
}

// Holds a campaign's terms only; minutes and claims are left to the inventory.
nlohmann::json DropLedger::campaign_entry(const Campaign& campaign, bool details) const {
    nlohmann::json entry = {
        {"id", campaign.id},
        {"name", campaign.name},
        {"status", campaign.status},
        {"startAt", campaign.start_at},
        {"endAt", campaign.end_at},
        {"accountLinkURL", campaign.link_url},
        {"self", {{"isAccountConnected", campaign.connected}}},
        {"game", campaign.game.empty() ? nlohmann::json()
                                       : nlohmann::json{{"id", game_id(campaign.game)},
                                                        {"name", campaign.game},
                                                        {"displayName", campaign.game}}}};
    if (!details) {
        // As Twitch's list may: the allow as null, the drops not there at all.
        entry["allow"] = nullptr;
        return entry;
    }
    nlohmann::json channels = nlohmann::json::array();
    for (const auto& login : campaign.channels) {
        channels.push_back({{"id", user_id(login)}, {"name", login}, {"displayName", display_name(login)}});
    }
    // With no channels named, the allow is disabled and its channels are null rather than an empty
    // array.
    entry["allow"] = {{"isEnabled", !campaign.channels.empty()},
                      {"channels", campaign.channels.empty() ? nlohmann::json() : std::move(channels)}};
    nlohmann::json drops = nlohmann::json::array();
    for (const auto& drop : campaign.drops) {
        // Drops have no dates of their own in a scenario, so each shows its campaign's.
        drops.push_back({{"id", drop.id},
                         {"name", drop.name},
                         {"requiredMinutesWatched", drop.required},
                         {"startAt", campaign.start_at},
                         {"endAt", campaign.end_at},
                         {"benefitEdges",
                          {{{"benefit",
                             {{"id", drop.benefit_id}, {"name", drop.benefit_name}, {"imageAssetURL", drop.benefit_image}}}}}}});
    }
    entry["timeBasedDrops"] = std::move(drops);
    return entry;
}

nlohmann::json DropLedger::campaigns_list() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& campaign : campaigns_) list.push_back(campaign_entry(campaign, campaign.list_details));
    return list;
}

// Gives the full entry even for a campaign whose list entry leaves its details out.
nlohmann::json DropLedger::campaign_details(const std::string& id) const {
    for (const auto& campaign : campaigns_) {
        if (campaign.id == id) return campaign_entry(campaign, true);
    }
    return nullptr;
}

const char* to_string(DropLedger::ClaimOutcome outcome) {
    switch (outcome) {
        case DropLedger::ClaimOutcome::claimed: return "claimed";
        case DropLedger::ClaimOutcome::refused: return "refused";
        case DropLedger::ClaimOutcome::not_connected: return "not_connected";
        case DropLedger::ClaimOutcome::not_finished: return "not_finished";
        case DropLedger::ClaimOutcome::already_claimed: return "already_claimed";
        case DropLedger::ClaimOutcome::unknown_drop: return "unknown_drop";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new outcome lacks its name.
    return "?";
}

}  // namespace lumbrake::testing
