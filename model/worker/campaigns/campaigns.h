#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake {

// One time-based drop of a campaign, as Twitch describes it, with the user's progress on it.
struct Drop {
    std::string id;        // "" when Twitch gives none (or gives something else than a text)
    std::string name;      // the reward's name, else the drop's own, else "未知掉寶"
    std::string own_name;  // the drop's own name; "" when it has none
    std::string image;     // the reward's image address; may be empty
    std::string reward_id;  // the reward's id; "" when Twitch gives none
    double required = 1;  // minutes to watch (1 when not said); 0 for a drop not earned by watching
    double required_subs = 0;  // subscriptions it asks for (Twitch's requiredSubs); 0 when none
    double minutes = 0;   // minutes watched so far (0 or more)
    bool claimed = false;
    // Whether the answer gave the user's progress on it (the inventory does, with its minutes).
    bool in_progress = false;
    std::size_t position = 0;  // its place among the campaign's drops, from 1
    std::optional<double> starts_at, ends_at;  // seconds since the epoch
    // Its reward's, its own or its campaign's name is in the user's drops never wanted (set by the
    // campaign book; never by a reader).
    bool skipped = false;
};

// Whether Twitch gives the drop for subscribing rather than for watching: it asks for no minutes, or
// for a subscription. Watching never earns it, and it keeps no other drop back.
bool needs_subscription(const Drop& drop);

// A drop read from one element of a campaign's `timeBasedDrops`: the one reader of a drop, for the
// drop checks' cards and the campaigns tab alike, with one rule per field that Twitch gets wrong:
//   not a map, a name, reward name or image of another kind than a text, a benefit or self of another
//   kind than a map: unreadable (raises answer::AnswerError);
//   the own name or the reward's name missing, null or empty: the other one, else "未知掉寶";
//   the id of another kind than a text: none;
//   a benefit missing or null, no benefit edges: no reward;
//   requiredMinutesWatched missing: 1; null or 0: not earned by watching; below zero: unreadable;
//   requiredSubs missing, null or below one: no subscription; of another kind than a number: unreadable;
//   self missing, null or empty, or without currentMinutesWatched, or with minutes below zero: no
//   progress; currentMinutesWatched null: unreadable;
//   isClaimed null: not claimed; missing (with self) or of another kind than a boolean: unreadable.
Drop read_drop(const nlohmann::ordered_json& element);

// A drop's name as the user reads it (on the cards, in the log and the notices): Twitch's name as it
// is; the name a drop without one is given, "未知掉寶" in the data where it is compared, in the current
// language.
std::string shown_drop_name(const std::string& name);

// One drop campaign, from the campaigns list, a campaign's details or the inventory.
struct Campaign {
    std::string id;
    std::string name;
    std::string game;    // the game's name as Twitch writes it; "" for a campaign of no game
    std::string status;  // "ACTIVE", "UPCOMING", "EXPIRED", ...
    std::string start_text, end_text;  // Twitch's startAt and endAt; "" when unknown
    std::optional<double> starts_at, ends_at;
    bool connected = true;  // the game's account is linked (or the campaign needs no link)
    std::string link;       // where the account is linked; may be empty
    // Whether the answer left out the campaign's `allow` or `timeBasedDrops` (only its details say).
    bool partial = false;
    // The logins of the channels it counts on; empty when it counts on any channel of its game.
    std::vector<std::string> channels;
    std::vector<Drop> drops;
    // The campaign's entry as the list gave it, to know when it changes.
    std::string entry;
};

// A campaign read from one element of `dropCampaigns`, `dropCampaign` or `dropCampaignsInProgress`.
// Drops with a `self` take their progress from it. Raises answer::AnswerError when the element is no
// map or a member of its own is of the wrong kind; missing members take the defaults above. A drop that
// cannot be read is left out, and `skipped_drop` is told its place (from 1) and why.
using SkippedDrop = std::function<void(std::size_t position, const std::string& why)>;
Campaign read_campaign(const nlohmann::ordered_json& element, const SkippedDrop& skipped_drop = {});

// The campaigns of a list member (`dropCampaigns`, `dropCampaignsInProgress`); a missing or null list
// gives none. An element that cannot be read is left out and `skipped` is told why in a line for the
// log; so is a drop that cannot be read ("⚠️ 略過 [game] 第 N 個無法解析的掉寶: ...").
std::vector<Campaign> read_campaign_list(const nlohmann::ordered_json* list,
                                         const std::function<void(const std::string&)>& skipped);

// The game a campaign's drops are shown with: its game, or "Twitch" for a campaign of no game.
std::string shown_game(const Campaign& campaign);

// Progress by drop id, from the inventory's campaigns.
using DropProgress = std::map<std::string, Drop>;
DropProgress progress_by_drop(const std::vector<Campaign>& inventory);

// The campaigns of the list with the inventory's progress merged in by drop id (a drop the inventory
// does not list has 0 minutes), followed by the inventory's campaigns that the list does not hold.
std::vector<Campaign> merge_campaigns(const std::vector<Campaign>& listed, const std::vector<Campaign>& inventory);

}  // namespace lumbrake
