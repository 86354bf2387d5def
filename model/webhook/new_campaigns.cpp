/*
 * Compares each list of campaign cards with the ids already known and turns the new ones of target
 * games into notices. The known ids are read from the file on the first call and live in memory
 * from then on; a list that adds ids has the file replaced. One lock covers the whole call, file
 * access included, so calls from several threads take turns.
 */
#include "model/webhook/new_campaigns.h"

#include <algorithm>
#include <ctime>
#include <exception>

#include "model/worker/drop_timing.h"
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
    // Text that is no RFC 3339 time is shown as it came; only an empty one becomes "未知".
    if (!epoch) return end_text.empty() ? "未知" : end_text;
    return platform::local_time_text(static_cast<std::time_t>(*epoch), "%Y-%m-%d %H:%M");
}

}  // namespace

Notice new_campaign_notice(const nlohmann::ordered_json& card) {
    const std::string game = text_of(card, "game");
    Notice notice;
    notice.title = "🆕 新的掉寶活動：" + game;
    std::string rewards;
    if (const auto drops = card.find("drops"); drops != card.end() && drops->is_array()) {
        for (const auto& drop : *drops) {
            if (!drop.is_object()) continue;
            const std::string name = text_of(drop, "name");
            if (name.empty()) continue;
            if (!rewards.empty()) rewards += "、";
            rewards += name;
            // A named drop without a picture leaves this empty, so the next named drop may supply
            // it.
            if (notice.image.empty()) notice.image = text_of(drop, "image");
        }
    }
    notice.body = "[" + game + "] " + text_of(card, "name") + "\n結束：" + local_end(text_of(card, "end")) +
                  "\n獎勵：" + (rewards.empty() ? std::string("（未列出）") : rewards);
    return notice;
}

std::vector<Notice> NewCampaigns::first_seen(const nlohmann::ordered_json& cards, std::optional<std::string>& failure) {
    std::lock_guard lock(mutex_);
    bool baseline = false;
    if (!read_) {
        // Set before the read, so the file is read once per object, whatever comes of it.
        read_ = true;
        std::error_code looked;
        // The overload with an error code does not throw; a failed look counts as no file.
        if (!std::filesystem::exists(file_, looked)) {
            baseline = true;
        } else {
            try {
                const auto kept = platform::parse_bounded_json<nlohmann::json>(platform::read_file(file_, MAX_FILE_BYTES));
                for (const auto& id : kept) {
                    if (id.is_string()) known_.push_back(id.get<std::string>());
                }
            } catch (const std::exception&) {
                // An unreadable file is one the next write replaces; what it held is taken as known
                // once, like a first run's list.
                baseline = true;
            }
        }
    }
    std::vector<Notice> notices;
    bool changed = false;
    if (!cards.is_array()) return notices;
    for (const auto& card : cards) {
        if (!card.is_object()) continue;
        const std::string id = text_of(card, "id");
        if (id.empty() || std::find(known_.begin(), known_.end(), id) != known_.end()) continue;
        // Added before the target check, so a campaign of another game becomes known too and is
        // not announced if its game becomes a target later. An id that stands twice in one list is
        // also found the second time.
        known_.push_back(id);
        changed = true;
        const auto target = card.find("target");
        if (!baseline && target != card.end() && target->is_boolean() && target->get<bool>()) {
            notices.push_back(new_campaign_notice(card));
        }
    }
    // New ids go to the back, so the front holds the oldest: of 1003 ids the first 3 go.
    if (known_.size() > kept_limit) known_.erase(known_.begin(), known_.end() - static_cast<std::ptrdiff_t>(kept_limit));
    if (!changed) return notices;
    try {
        platform::replace_file(file_, nlohmann::json(known_).dump());
        failing_ = false;
    } catch (const std::exception& error) {
        if (!failing_) failure = error.what();
        failing_ = true;
    }
    return notices;
}

}  // namespace lumbrake
