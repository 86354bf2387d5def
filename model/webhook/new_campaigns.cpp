#include "model/webhook/new_campaigns.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "model/language/tr.h"
#include "model/worker/campaigns/drop_timing.h"
#include "platform/bounded_json.h"
#include "platform/files.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

constexpr std::size_t MAX_FILE_BYTES = 256 * 1024;

// A missing key and a value that is not a string both give an empty string.
std::string text_of(const nlohmann::ordered_json& card, const char* key) {
    const auto found = card.find(key);
    return found != card.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string local_end(const std::string& end_text) {
    const auto epoch = epoch_of_rfc3339(end_text);
    if (!epoch) return end_text.empty() ? tr("未知") : end_text;
    return platform::local_time_text(static_cast<std::time_t>(*epoch), "%Y-%m-%d %H:%M");
}

}  // namespace

Notice new_campaign_notice(const nlohmann::ordered_json& card) {
    const std::string game = text_of(card, "game");
    Notice notice;
    notice.title = tr("🆕 新的掉寶活動：{1}", game);
    std::string rewards;
    if (const auto drops = card.find("drops"); drops != card.end() && drops->is_array()) {
        for (const auto& drop : *drops) {
            if (!drop.is_object()) continue;
            const std::string name = text_of(drop, "name");
            if (name.empty()) continue;
            if (!rewards.empty()) rewards += tr("、");  // the list's separator: ", " in English
            rewards += name;
            if (notice.image.empty()) notice.image = text_of(drop, "image");
        }
    }
    // The game, the campaign and the rewards are Twitch's names, put in as they are.
    notice.body = tr("[{1}] {2}\n結束：{3}\n獎勵：{4}", game, text_of(card, "name"), local_end(text_of(card, "end")),
                     rewards.empty() ? tr("（未列出）") : rewards);
    return notice;
}

void NewCampaigns::read_kept() {
    read_ = true;
    std::error_code looked;
    if (!std::filesystem::exists(file_, looked)) {
        baseline_due_ = true;
        return;
    }
    try {
        const auto kept = platform::parse_bounded_json<nlohmann::json>(platform::read_file(file_, MAX_FILE_BYTES));
        if (!kept.is_array()) throw std::runtime_error("not a list");
        for (const auto& id : kept) {
            if (id.is_string()) seen(id.get<std::string>());
        }
    } catch (const std::exception&) {
        // An unreadable file is one the next write replaces; until then it is as if there were none,
        // and the next complete list is taken as known, like a first run's.
        known_.clear();
        where_.clear();
        baseline_due_ = true;
    }
}

bool NewCampaigns::seen(const std::string& id) {
    if (const auto found = where_.find(id); found != where_.end()) {
        known_.splice(known_.end(), known_, found->second);
        return false;
    }
    known_.push_back(id);
    where_.emplace(id, std::prev(known_.end()));
    return true;
}

std::vector<Notice> NewCampaigns::first_seen(const nlohmann::ordered_json& cards, bool complete_list,
                                             std::optional<std::string>& failure) {
    std::lock_guard lock(mutex_);
    if (!read_) read_kept();
    std::vector<Notice> notices;
    if (!cards.is_array()) return notices;
    const auto has_id = [](const nlohmann::ordered_json& card) { return card.is_object() && !text_of(card, "id").empty(); };
    // The baseline comes from a good, complete list only: anything less would make the next good
    // list announce every campaign it holds beyond it.
    if (baseline_due_ && (!complete_list || std::none_of(cards.begin(), cards.end(), has_id))) return notices;
    bool added = false;
    for (const auto& card : cards) {
        if (!has_id(card) || !seen(text_of(card, "id"))) continue;
        added = true;
        const auto target = card.find("target");
        if (!baseline_due_ && target != card.end() && target->is_boolean() && target->get<bool>()) {
            notices.push_back(new_campaign_notice(card));
        }
    }
    baseline_due_ = false;
    // The whole list is seen before the oldest go, so none of it goes while the list is within the limit.
    while (known_.size() > kept_limit) {
        where_.erase(known_.front());
        known_.pop_front();
    }
    if (!added) return notices;
    try {
        const nlohmann::json ids(known_);
        platform::replace_file(file_, ids.dump(), platform::AtLink::replace_target, platform::FileAccess::owner_only);
        failing_ = false;
    } catch (const std::exception& error) {
        if (!failing_) failure = platform::valid_utf8(error.what());
        failing_ = true;
    }
    return notices;
}

}  // namespace lumbrake
