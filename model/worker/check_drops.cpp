#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "model/bridge/api.h"
#include "model/worker/answer_reading.h"
#include "model/worker/browser_thread.h"
#include "model/worker/gql_queries.h"

namespace lumbrake {

namespace {

using answer::AnswerError;
using answer::Json;

const std::string NAMELESS_DROP = "未知掉寶";
const std::string DEFAULT_GAME = "Twitch";

// Progress in whole percent: the quotient first, then times 100, truncated toward zero, at most 100.
Json percent(const Json& cur, const Json& req) {
    const double watched = answer::expect_number(cur, "currentMinutesWatched");
    if (req.is_null()) throw AnswerError("requiredMinutesWatched is null");
    const double required = answer::expect_number(req, "requiredMinutesWatched");
    if (required == 0.0) throw AnswerError("division by zero: requiredMinutesWatched is 0");
    const double pct = std::trunc(watched / required * 100.0);
    if (pct > 100.0) return 100;
    // Far below any real value; kept as a number rather than overflowing an integer.
    if (pct < -9.0e18) return pct;
    return static_cast<std::int64_t>(pct);
}

// The text members of a record are texts; anything else in their place is a malformed answer.
const Json& text_value(const Json& value, const std::string& what) {
    answer::expect_text(value, what);
    return value;
}

// The record of one unclaimed drop whose progress has been checked.
Json drop_record(const std::string& game_name, const Json& drop, const Json& self_drop) {
    const Json* req_member = answer::find_member(drop, "requiredMinutesWatched");
    const Json req = req_member == nullptr ? Json(1) : *req_member;
    const Json& cur = answer::required_member(self_drop, "currentMinutesWatched");
    const Json pct = percent(cur, req);

    const Json* drop_name = answer::find_member(drop, "name");
    Json benefit_name = drop_name == nullptr ? Json(NAMELESS_DROP) : *drop_name;
    if (!benefit_name.is_null()) text_value(benefit_name, "the drop's name");
    Json image_url = "";

    if (const Json* edges = answer::tested_member(drop, "benefitEdges")) {
        const Json& first = answer::expect_list(*edges, "benefitEdges").front();
        const Json* benefit_member = answer::find_member(first, "benefit");
        const Json benefit = benefit_member == nullptr ? Json::object() : *benefit_member;
        if (benefit.is_null()) throw AnswerError("benefit is null");
        if (const Json* name = answer::tested_member(benefit, "name")) {
            benefit_name = text_value(*name, "the benefit's name");
        }
        if (const Json* image = answer::tested_member(benefit, "imageAssetURL")) {
            image_url = text_value(*image, "imageAssetURL");
        }
    }

    Json record = Json::object();
    record["game"] = game_name;
    record["name"] = benefit_name;
    record["pct"] = pct;
    record["cur"] = cur;
    record["req"] = req;
    record["image"] = image_url;
    return record;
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

// Reads every campaign of the inventory: adds the names of active games to `games` and the records
// of their listed drops to `records`.
void read_campaigns(const Json& inventory, std::vector<std::string>& games, Json& records) {
    const Json* campaigns = answer::tested_member(inventory, "dropCampaignsInProgress");
    if (campaigns == nullptr) return;
    for (const Json& campaign : answer::expect_list(*campaigns, "dropCampaignsInProgress")) {
        const Json& status = answer::required_member(campaign, "status");
        if (status != "ACTIVE") continue;
        const std::string game_name = campaign_game(campaign);
        if (std::find(games.begin(), games.end(), game_name) == games.end()) games.push_back(game_name);

        const Json* drops = answer::find_member(campaign, "timeBasedDrops");
        if (drops == nullptr) continue;
        for (const Json& drop : answer::expect_list(*drops, "timeBasedDrops")) {
            const Json* self_drop = answer::tested_member(drop, "self");
            if (self_drop == nullptr || !is_listed(*self_drop)) continue;
            records.push_back(drop_record(game_name, drop, *self_drop));
        }
    }
}

}  // namespace

void BrowserThread::check_drops() {
    const std::optional<Json> reply = fetch_gql(INVENTORY_QUERY);
    if (!reply || answer::is_absent(&*reply) || !reply->is_object()) return;
    const Json* data = answer::find_member(*reply, "data");
    if (data == nullptr) return;
    // A `data` that is not a map is no answer the pass can read; that failure goes to the caller.
    const Json* current_user = answer::tested_member(*data, "currentUser");
    if (current_user == nullptr) return;

    try {
        std::vector<std::string> games;
        Json records = Json::array();
        const Json& inventory = answer::required_member(*current_user, "inventory");
        if (answer::is_present(&inventory)) read_campaigns(inventory, games, records);

        active_games.set(std::move(games));
        api.update_drops(std::move(records));
        log("已更新掉寶進度！");
    } catch (const std::exception& error) {
        log(std::string("⚠️ 解析掉寶進度時發生錯誤: ") + error.what());
    }
}

}  // namespace lumbrake
