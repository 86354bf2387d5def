#include "model/worker/twitch/refusals.h"

#include <algorithm>
#include <cctype>

namespace lumbrake {

std::optional<std::string> refusal_message(const nlohmann::ordered_json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto errors = reply.find("errors");
    if (errors == reply.end() || !errors->is_array() || errors->empty()) return std::nullopt;
    const auto& first = errors->front();
    if (first.is_object()) {
        const auto message = first.find("message");
        if (message != first.end() && message->is_string()) return message->get<std::string>();
    }
    if (first.is_string()) return first.get<std::string>();
    return std::string();
}

namespace {

// Whether an error names the whole answer or a field on the way down `path`.
bool names_path(const nlohmann::ordered_json& error, const AnswerPath& path) {
    if (!error.is_object()) return true;
    const auto named = error.find("path");
    if (named == error.end() || !named->is_array() || named->empty()) return true;
    if (named->size() > path.size()) return false;
    for (std::size_t i = 0; i < named->size(); ++i) {
        if ((*named)[i] != path[i]) return false;
    }
    return true;
}

}  // namespace

AnswerErrors errors_of(const nlohmann::ordered_json& reply, const AnswerPath& path) {
    AnswerErrors found;
    const std::optional<std::string> message = refusal_message(reply);
    if (!message) return found;
    const auto data = reply.find("data");
    bool refused = data == reply.end() || !data->is_object();
    if (!refused && !path.empty()) {
        const auto rooted = data->find(path.front());
        refused = rooted == data->end() || rooted->is_null();
    }
    for (const auto& error : reply.at("errors")) refused = refused || names_path(error, path);
    (refused ? found.refusal : found.partial) = message;
    return found;
}

bool is_integrity_refusal(const std::string& message) {
    std::string lowered = message;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered.find("integrity") != std::string::npos;
}

bool RefusalLog::should_log(const std::string& message, double now) {
    const auto logged = logged_at_.find(message);
    if (logged != logged_at_.end() && now - logged->second < QUIET_FOR) return false;
    logged_at_[message] = now;
    return true;
}

void CheckSchedule::done(double now, bool worked) {
    last_ = now;
    if (worked) {
        failures_ = 0;
        wait_ = INTERVAL;
        return;
    }
    ++failures_;
    wait_ = failures_ == 1 ? INTERVAL : std::min(wait_ * 2, LONGEST);
}

bool NullUserWatch::null_user(double now) {
    if (!first_) {
        first_ = now;
        return false;
    }
    return now - *first_ >= CONFIRM_AFTER;
}

}  // namespace lumbrake
