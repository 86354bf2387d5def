#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/worker/twitch/refusals.h"
#include "model/worker/twitch/twitch_questions.h"
#include "tests/support/rfc3339_time.h"

namespace lumbrake::testing {

// Twitch as a table, for the worker's parts on their own: each question's kind ("campaigns",
// "details", "users", "streams") answered by a function of the question; every question asked is kept.
class TableTwitch final : public TwitchQuestions {
public:
    std::function<std::optional<nlohmann::ordered_json>(const std::string& kind, const std::string& query)> answer;
    std::vector<std::string> asked;
    std::vector<std::string> queries;
    int null_users = 0;

    static std::string kind_of(const std::string& query) {
        if (query.find("dropCampaign(id:") != std::string::npos) return "details";
        if (query.find("users(logins:") != std::string::npos) return "users";
        if (query.find("dropCampaigns") != std::string::npos) return "campaigns";
        if (query.find("streams") != std::string::npos) return "streams";
        return "other";
    }
    std::optional<nlohmann::ordered_json> fetch(const std::string& query) override {
        asked.push_back(kind_of(query));
        queries.push_back(query);
        return answer ? answer(asked.back(), query) : std::nullopt;
    }
    std::optional<std::string> refused(const nlohmann::ordered_json& reply, const AnswerPath& path) override {
        return errors_of(reply, path).refusal;
    }
    std::optional<nlohmann::ordered_json> ask(const std::string& query, const AnswerPath& path, bool) override {
        auto reply = fetch(query);
        if (!reply || refused(*reply, path)) return std::nullopt;
        return reply;
    }
    void null_user(double) override { ++null_users; }
    void user_seen() override {}
};

// A campaign of the list, active from an hour ago for a day, with `drops`, counting on `channels`
// (none: any).
inline nlohmann::ordered_json list_campaign(const std::string& id, const std::string& game, double now,
                                            nlohmann::ordered_json drops, const std::vector<std::string>& channels = {}) {
    nlohmann::ordered_json named = nlohmann::ordered_json::array();
    for (const auto& login : channels) named.push_back({{"id", login}, {"name", login}, {"displayName", login}});
    return {{"id", id},
            {"name", id},
            {"status", "ACTIVE"},
            {"startAt", rfc3339(now - 3600)},
            {"endAt", rfc3339(now + 86400)},
            {"game", {{"id", game}, {"name", game}, {"displayName", game}}},
            {"allow", {{"isEnabled", !channels.empty()}, {"channels", named}}},
            {"timeBasedDrops", std::move(drops)}};
}

// The campaigns list's answer holding `campaigns`.
inline nlohmann::ordered_json list_answer(const nlohmann::ordered_json& campaigns) {
    return {{"data", {{"currentUser", {{"id", "1"}, {"login", "viewer"}, {"dropCampaigns", campaigns}}}}}};
}

}  // namespace lumbrake::testing
