#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/worker/answer_reading.h"
#include "model/worker/campaigns.h"
#include "model/worker/browser_thread.h"
#include "model/worker/drop_timing.h"
#include "model/worker/gql_queries.h"
#include "model/worker/refusals.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

using answer::AnswerError;
using answer::Json;

const std::string NAMELESS_DROP = "未知掉寶";
const std::string DEFAULT_GAME = "Twitch";
const std::string PARTIAL_ERROR = "⚠️ Twitch 的回答有部分錯誤，其餘資料照常讀取：";

// Progress in whole percent: the quotient first, then times 100, truncated toward zero, at most 100.
Json percent(const Json& cur, const Json& req) {
    const double watched = answer::expect_number(cur, "currentMinutesWatched");
    if (req.is_null()) throw AnswerError("requiredMinutesWatched is null");
    const double required = answer::expect_number(req, "requiredMinutesWatched");
    if (required == 0.0) throw AnswerError("division by zero: requiredMinutesWatched is 0");
    // Below zero either gives no percentage a card can show (and far below, none JSON can write).
    if (required < 0.0) throw AnswerError("requiredMinutesWatched is below zero");
    if (watched < 0.0) throw AnswerError("currentMinutesWatched is below zero");
    const double pct = std::trunc(watched / required * 100.0);
    return pct > 100.0 ? 100 : static_cast<std::int64_t>(pct);
}

// The text members of a record are texts; anything else in their place is a malformed answer.
const Json& text_value(const Json& value, const std::string& what) {
    answer::expect_text(value, what);
    return value;
}

// The first benefit of a drop's non-empty benefit edges (an empty map when the edge has none).
Json first_benefit(const Json& edges) {
    const Json& first = answer::expect_list(edges, "benefitEdges").front();
    const Json* benefit = answer::find_member(first, "benefit");
    if (benefit == nullptr) return Json::object();
    if (benefit->is_null()) throw AnswerError("benefit is null");
    return *benefit;
}

// The name a drop is shown with: its first benefit's name when present, else its own name (null when
// it is null), "未知掉寶" when it has none.
Json drop_name(const Json& drop) {
    const Json* own_name = answer::find_member(drop, "name");
    Json name = own_name == nullptr ? Json(NAMELESS_DROP) : *own_name;
    if (!name.is_null()) text_value(name, "the drop's name");
    if (const Json* edges = answer::tested_member(drop, "benefitEdges")) {
        const Json benefit = first_benefit(*edges);
        if (const Json* benefit_name = answer::tested_member(benefit, "name")) {
            name = text_value(*benefit_name, "the benefit's name");
        }
    }
    return name;
}

// The record of one unclaimed drop whose progress has been checked.
Json drop_record(const std::string& game_name, const Json& drop, const Json& self_drop) {
    const Json* req_member = answer::find_member(drop, "requiredMinutesWatched");
    const Json req = req_member == nullptr ? Json(1) : *req_member;
    const Json& cur = answer::required_member(self_drop, "currentMinutesWatched");
    const Json pct = percent(cur, req);

    const Json name = drop_name(drop);
    Json image_url = "";
    if (const Json* edges = answer::tested_member(drop, "benefitEdges")) {
        const Json benefit = first_benefit(*edges);
        if (const Json* image = answer::tested_member(benefit, "imageAssetURL")) {
            image_url = text_value(*image, "imageAssetURL");
        }
    }

    Json record = Json::object();
    record["game"] = game_name;
    record["name"] = name;
    record["pct"] = pct;
    record["cur"] = cur;
    record["req"] = req;
    record["image"] = image_url;
    // Kept for matching claims by drop; the panel's cards do not show it (see show_drops).
    if (const Json* id = answer::find_member(drop, "id"); id != nullptr && id->is_string() && !id->get<std::string>().empty()) {
        record["id"] = *id;
    }
    return record;
}

// Whether a drop can be earned by watching: its required minutes are missing (taken as 1) or above
// zero. Subscription drops, and drops earned some other way, require 0 minutes, or none at all.
bool earned_by_watching(const Json& drop) {
    const Json* req = answer::find_member(drop, "requiredMinutesWatched");
    if (req == nullptr) return true;
    return !req->is_null() && answer::expect_number(*req, "requiredMinutesWatched") != 0.0;
}

// Whether a drop is listed: it has progress, is not claimed, and has minutes watched (0 or more).
bool is_listed(const Json& self_drop) {
    const Json& claimed = answer::required_member(self_drop, "isClaimed");
    if (!claimed.is_null() && !claimed.is_boolean()) {
        throw AnswerError("isClaimed is " + answer::kind_of(claimed) + ", not a boolean");
    }
    if (claimed.is_boolean() && claimed.get<bool>()) return false;
    const Json* cur = answer::find_member(self_drop, "currentMinutesWatched");
    if (cur == nullptr) return false;
    if (cur->is_null()) throw AnswerError("currentMinutesWatched is null");
    return answer::expect_number(*cur, "currentMinutesWatched") >= 0.0;
}

std::string campaign_game(const Json& campaign) {
    const Json* game = answer::tested_member(campaign, "game");
    if (game == nullptr) return DEFAULT_GAME;
    return answer::expect_text(answer::required_member(*game, "name"), "the game's name");
}

std::string drop_label(const Json& drop) {
    const Json name = drop_name(drop);
    return name.is_string() ? name.get<std::string>() : NAMELESS_DROP;
}

std::string drop_id(const Json& drop) {
    const Json* id = answer::find_member(drop, "id");
    return id != nullptr && id->is_string() ? id->get<std::string>() : "";
}

// What a campaign says of itself beyond its drops. Members that are missing or of another kind are
// taken as Twitch's usual: connected, no link, no known end.
struct CampaignTerms {
    std::string label;  // how the log names it: its name, else its id, else its game
    bool connected = true;
    std::string link;
    std::optional<double> ends_at;
};

std::string text_or_empty(const Json& parent, const std::string& key) {
    const Json* value = answer::find_member(parent, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

CampaignTerms campaign_terms(const Json& campaign, const std::string& game_name) {
    CampaignTerms terms;
    terms.label = text_or_empty(campaign, "name");
    if (terms.label.empty()) terms.label = text_or_empty(campaign, "id");
    if (terms.label.empty()) terms.label = game_name;
    if (const Json* self = answer::find_member(campaign, "self"); self != nullptr && self->is_object()) {
        const Json* connected = answer::find_member(*self, "isAccountConnected");
        if (connected != nullptr && connected->is_boolean()) terms.connected = connected->get<bool>();
    }
    terms.link = text_or_empty(campaign, "accountLinkURL");
    terms.ends_at = epoch_of_rfc3339(text_or_empty(campaign, "endAt"));
    return terms;
}

// Adds what keeps a drop from being earned or claimed to its record: a campaign not connected (with
// the address where the account is linked) and a drop that cannot finish before its campaign ends.
// An ordinary record is left as it is.
void mark_blocked(Json& record, const CampaignTerms& terms, double now) {
    if (!terms.connected) {
        record["connected"] = false;
        if (!terms.link.empty()) record["link"] = terms.link;
    }
    const Json& cur = record["cur"];
    const Json& req = record["req"];
    if (cur.is_number() && req.is_number() &&
        !can_finish_in_time(cur.get<double>(), req.get<double>(), terms.ends_at, now)) {
        record["can_finish"] = false;
    }
}

}  // namespace

// Reads every campaign of the inventory: adds the records of the listed drops of active campaigns to
// `found.records`, the keys of their claimed drops to `found.claimed`. A drop
// that cannot be earned by watching, or that cannot be read, is left out, and `note` is told why; a
// campaign that cannot be read fails the whole pass.
void BrowserThread::read_campaigns(const Json& inventory, double now, CheckedDrops& found) {
    const Json* campaigns = answer::tested_member(inventory, "dropCampaignsInProgress");
    if (campaigns == nullptr) return;
    for (const Json& campaign : answer::expect_list(*campaigns, "dropCampaignsInProgress")) {
        const Json& status = answer::required_member(campaign, "status");
        if (status != "ACTIVE") continue;
        const std::string game_name = campaign_game(campaign);
        const CampaignTerms terms = campaign_terms(campaign, game_name);

        const Json* drops = answer::find_member(campaign, "timeBasedDrops");
        if (drops == nullptr) continue;
        std::size_t position = 0;
        bool listed_any = false;
        for (const Json& drop : answer::expect_list(*drops, "timeBasedDrops")) {
            ++position;
            try {
                const Json* self_drop = answer::tested_member(drop, "self");
                if (self_drop == nullptr) continue;
                if (!is_listed(*self_drop)) {
                    const Json* claimed = answer::find_member(*self_drop, "isClaimed");
                    if (claimed != nullptr && claimed->is_boolean() && claimed->get<bool>()) {
                        found.claimed.insert(ClaimConfirmations::key_of(drop_id(drop), game_name, drop_label(drop)));
                    }
                    continue;
                }
                if (!earned_by_watching(drop)) {
                    log_once("💡 掉寶 [" + drop_label(drop) + "] (" + game_name + ") 需要訂閱或無法靠觀看取得，不列入進度。");
                    continue;
                }
                Json record = drop_record(game_name, drop, *self_drop);
                mark_blocked(record, terms, now);
                found.records.push_back(std::move(record));
                listed_any = true;
            } catch (const std::exception& error) {
                log_once("⚠️ 略過 [" + game_name + "] 第 " + std::to_string(position) + " 個無法解析的掉寶: " + error.what());
            }
        }
        if (!terms.connected && listed_any) found.unconnected.push_back({game_name, terms.label, terms.link});
    }
}

void BrowserThread::check_drops() {
    check_worked_ = false;
    const std::optional<Json> reply = ask(INVENTORY_QUERY, "currentUser", true);
    if (!reply || answer::is_absent(&*reply) || !reply->is_object()) return;
    const Json* data = answer::find_member(*reply, "data");
    // No data, or data that is no map: no answer this check can read; the next check comes as usual.
    if (data == nullptr || !data->is_object()) return;
    const Json* current_user = answer::tested_member(*data, "currentUser");
    if (current_user == nullptr) {
        // Twitch answers a token that it no longer takes with no user; once may be a passing fault.
        if (const Json* user = answer::find_member(*data, "currentUser"); user != nullptr && user->is_null()) {
            if (null_user_.null_user(context_.clock->monotonic())) mark_sign_in_lost();
        }
        return;
    }
    null_user_.user_seen();

    try {
        CheckedDrops found;
        const Json& inventory = answer::required_member(*current_user, "inventory");
        std::vector<Campaign> begun;
        if (answer::is_present(&inventory)) {
            read_campaigns(inventory, context_.clock->now(), found);
            // What cannot be read of it has been told by the records' reading.
            begun = read_campaign_list(answer::find_member(inventory, "dropCampaignsInProgress"),
                                       [](const std::string&) {});
        }

        begun_campaigns_ = std::move(begun);
        campaigns_changed();
        fresh_drops_ = found.records;
        shown_drops_ = found.records;
        show_drops();
        check_worked_ = true;
        log("已更新掉寶進度！");
        for (const auto& claim : claims_.confirmed(found.records, found.claimed)) {
            log(drop_claimed_text(claim.name));
            notify_drop_claimed(claim.name, claim.image);
        }
        for (const auto& campaign : found.unconnected) tell_not_connected(campaign);
    } catch (const std::exception& error) {
        log(std::string("⚠️ 解析掉寶進度時發生錯誤: ") + error.what());
    }
}

std::optional<std::string> BrowserThread::refused(const Json& reply, const std::string& root) {
    const AnswerErrors errors = errors_of(reply, root);
    const double now = context_.clock->monotonic();
    if (errors.refusal && refusal_log_.should_log(*errors.refusal, now)) {
        log("⚠️ Twitch 拒絕了請求：" + (errors.refusal->empty() ? std::string("（沒有說明）") : *errors.refusal));
    }
    if (errors.partial && refusal_log_.should_log(PARTIAL_ERROR + *errors.partial, now)) {
        log(PARTIAL_ERROR + *errors.partial);
    }
    return errors.refusal;
}

std::optional<Json> BrowserThread::ask(const std::string& query, const std::string& root, bool renew) {
    std::optional<Json> reply = fetch_gql(query);
    if (!reply) return std::nullopt;
    const auto refusal = refused(*reply, root);
    if (!refusal) return reply;
    if (!renew || !is_integrity_refusal(*refusal)) return std::nullopt;
    // The page mints a fresh token when it is loaded again; the question is asked once more when the
    // page has made its next request with it.
    reply = renew_page_identity() ? fetch_gql(query) : std::nullopt;
    if (!reply || refused(*reply, root)) return std::nullopt;
    return reply;
}

void BrowserThread::log_once(const std::string& text) {
    if (!logged_once_.insert(text).second) return;
    log(text);
}

}  // namespace lumbrake
