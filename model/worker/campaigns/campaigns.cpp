#include "model/worker/campaigns/campaigns.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "model/json/json_text.h"
#include "model/language/tr.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/campaigns/drop_timing.h"

namespace lumbrake {

namespace {

using answer::AnswerError;
using answer::Json;

// The name of a drop without one; the data keeps the source text, shown_drop_name() translates it.
constexpr const char* NAMELESS_DROP = N_("未知掉寶");

// A text member: missing or null give the empty text; any other kind is a malformed answer.
std::string text_of(const Json& parent, const std::string& key) {
    const Json* value = answer::find_member(parent, key);
    if (value == nullptr || value->is_null()) return "";
    return answer::expect_text(*value, key);
}

// A member that is a map when present; nullptr when missing or null.
const Json* map_of(const Json& parent, const std::string& key) {
    const Json* value = answer::find_member(parent, key);
    if (value == nullptr || value->is_null()) return nullptr;
    return &answer::expect_map(*value, key);
}

// A member that is a list when present; nullptr when missing or null.
const Json* list_of(const Json& parent, const std::string& key) {
    const Json* value = answer::find_member(parent, key);
    if (value == nullptr || value->is_null()) return nullptr;
    return &answer::expect_list(*value, key);
}

// A text member that is tested for: missing, null or empty give the empty text; any other kind than a
// text is a malformed answer.
std::string tested_text(const Json& parent, const std::string& key) {
    const Json* value = answer::tested_member(parent, key);
    return value == nullptr ? "" : answer::expect_text(*value, key);
}

// The first reward of a drop, or nullptr: none when the edges are missing, null or empty, or the first
// one has no benefit or a null one.
const Json* first_benefit(const Json& drop) {
    const Json* edges = list_of(drop, "benefitEdges");
    if (edges == nullptr || edges->empty()) return nullptr;
    return map_of(answer::expect_map(edges->front(), "benefitEdges"), "benefit");
}

// The user's progress on a drop, from its `self`; none when the answer gives none that counts.
void read_progress(const Json& element, Drop& drop) {
    const Json* self = answer::tested_member(element, "self");
    if (self == nullptr) return;
    answer::expect_map(*self, "self");
    const Json& claimed = answer::required_member(*self, "isClaimed");
    if (!claimed.is_null() && !claimed.is_boolean()) {
        throw AnswerError("isClaimed is " + answer::kind_of(claimed) + ", not a boolean");
    }
    const Json* minutes = answer::find_member(*self, "currentMinutesWatched");
    if (minutes != nullptr && minutes->is_null()) throw AnswerError("currentMinutesWatched is null");
    drop.claimed = claimed.is_boolean() && claimed.get<bool>();
    if (minutes == nullptr) return;
    const double watched = answer::expect_number(*minutes, "currentMinutesWatched");
    if (watched < 0.0) return;
    drop.minutes = watched;
    drop.in_progress = true;
}

}  // namespace

std::string shown_drop_name(const std::string& name) { return name == NAMELESS_DROP ? tr(NAMELESS_DROP) : name; }

bool needs_subscription(const Drop& drop) { return drop.required <= 0 || drop.required_subs >= 1; }

Drop read_drop(const Json& element) {
    answer::expect_map(element, "a drop");
    Drop drop;
    if (const Json* id = answer::find_member(element, "id"); id != nullptr && id->is_string()) {
        drop.id = id->get<std::string>();
    }
    drop.own_name = tested_text(element, "name");
    drop.name = drop.own_name;
    if (const Json* benefit = first_benefit(element)) {
        if (const std::string name = tested_text(*benefit, "name"); !name.empty()) drop.name = name;
        drop.image = tested_text(*benefit, "imageAssetURL");
        if (const Json* id = answer::find_member(*benefit, "id"); id != nullptr && id->is_string()) {
            drop.reward_id = id->get<std::string>();
        }
    }
    if (drop.name.empty()) drop.name = NAMELESS_DROP;
    if (const Json* required = answer::find_member(element, "requiredMinutesWatched")) {
        drop.required = required->is_null() ? 0 : answer::expect_number(*required, "requiredMinutesWatched");
        // Below zero it gives no percentage a card can show (and far below, none JSON can write).
        if (drop.required < 0.0) throw AnswerError("requiredMinutesWatched is below zero");
    }
    if (const Json* subs = answer::find_member(element, "requiredSubs"); subs != nullptr && !subs->is_null()) {
        drop.required_subs = std::max(0.0, answer::expect_number(*subs, "requiredSubs"));
    }
    drop.starts_at = epoch_of_rfc3339(text_of(element, "startAt"));
    drop.ends_at = epoch_of_rfc3339(text_of(element, "endAt"));
    read_progress(element, drop);
    return drop;
}

namespace {

// The logins of the channels a campaign counts on: only when `allow.isEnabled` and a non-empty list.
std::vector<std::string> allowed_channels(const Json& allow) {
    std::vector<std::string> logins;
    const Json* enabled = answer::find_member(allow, "isEnabled");
    if (enabled == nullptr || !enabled->is_boolean() || !enabled->get<bool>()) return logins;
    const Json* channels = list_of(allow, "channels");
    if (channels == nullptr) return logins;
    std::set<std::string> seen;
    for (const Json& channel : *channels) {
        const std::string login = text_of(answer::expect_map(channel, "a channel"), "name");
        if (!login.empty() && seen.insert(login).second) logins.push_back(login);
    }
    return logins;
}

}  // namespace

Campaign read_campaign(const Json& element, const SkippedDrop& skipped_drop) {
    answer::expect_map(element, "a campaign");
    Campaign campaign;
    campaign.entry = dumps_ascii(element);
    campaign.id = text_of(element, "id");
    campaign.name = text_of(element, "name");
    campaign.status = text_of(element, "status");
    if (const Json* game = map_of(element, "game")) campaign.game = text_of(*game, "name");
    campaign.start_text = text_of(element, "startAt");
    campaign.end_text = text_of(element, "endAt");
    campaign.starts_at = epoch_of_rfc3339(campaign.start_text);
    campaign.ends_at = epoch_of_rfc3339(campaign.end_text);
    campaign.link = text_of(element, "accountLinkURL");
    if (const Json* self = map_of(element, "self")) {
        const Json* connected = answer::find_member(*self, "isAccountConnected");
        if (connected != nullptr && connected->is_boolean()) campaign.connected = connected->get<bool>();
    }
    const Json* allow = map_of(element, "allow");
    if (allow != nullptr) campaign.channels = allowed_channels(*allow);
    const Json* drops = list_of(element, "timeBasedDrops");
    campaign.partial = allow == nullptr || drops == nullptr;
    if (drops != nullptr) {
        std::size_t position = 0;
        for (const Json& drop : *drops) {
            ++position;
            try {
                campaign.drops.push_back(read_drop(drop));
                campaign.drops.back().position = position;
            } catch (const std::exception& error) {
                if (skipped_drop) skipped_drop(position, error.what());
            }
        }
    }
    return campaign;
}

std::vector<Campaign> read_campaign_list(const Json* list, const std::function<void(const std::string&)>& skipped) {
    std::vector<Campaign> campaigns;
    if (list == nullptr || list->is_null()) return campaigns;
    std::size_t position = 0;
    for (const Json& element : answer::expect_list(*list, "the campaigns")) {
        ++position;
        try {
            std::vector<std::pair<std::size_t, std::string>> drops_skipped;
            Campaign campaign = read_campaign(
                element, [&](std::size_t at, const std::string& why) { drops_skipped.emplace_back(at, why); });
            for (const auto& [at, why] : drops_skipped) {
                skipped(tr("⚠️ 略過 [{1}] 第 {2} 個無法解析的掉寶: {3}", shown_game(campaign), at, why));
            }
            campaigns.push_back(std::move(campaign));
        } catch (const std::exception& error) {
            skipped(tr("⚠️ 略過第 {1} 個無法解析的掉寶活動: {2}", position, error.what()));
        }
    }
    return campaigns;
}

std::string shown_game(const Campaign& campaign) { return campaign.game.empty() ? "Twitch" : campaign.game; }

DropProgress progress_by_drop(const std::vector<Campaign>& inventory) {
    DropProgress progress;
    for (const Campaign& campaign : inventory) {
        for (const Drop& drop : campaign.drops) {
            if (!drop.id.empty()) progress[drop.id] = drop;
        }
    }
    return progress;
}

std::vector<Campaign> merge_campaigns(const std::vector<Campaign>& listed, const std::vector<Campaign>& inventory) {
    const DropProgress progress = progress_by_drop(inventory);
    std::map<std::string, const Campaign*> begun;
    for (const Campaign& campaign : inventory) begun.emplace(campaign.id, &campaign);
    std::vector<Campaign> merged;
    std::set<std::string> ids;
    for (Campaign campaign : listed) {
        ids.insert(campaign.id);
        // A list entry without its drops (no details yet): the inventory's drops of it serve.
        if (const auto found = begun.find(campaign.id); campaign.drops.empty() && found != begun.end()) {
            campaign.drops = found->second->drops;
        }
        for (Drop& drop : campaign.drops) {
            const auto found = progress.find(drop.id);
            drop.minutes = found == progress.end() ? 0 : found->second.minutes;
            drop.claimed = found != progress.end() && found->second.claimed;
        }
        merged.push_back(std::move(campaign));
    }
    for (const Campaign& campaign : inventory) {
        if (campaign.id.empty() || ids.count(campaign.id) == 0) merged.push_back(campaign);
    }
    return merged;
}

}  // namespace lumbrake
