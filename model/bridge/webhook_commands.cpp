/*
 * Holds the webhook address in use in two places, webhook_ for display and the sender for
 * delivery, and changes both together. A new address is parsed first, then stored, applied and
 * logged in masked form. Notices reach the sender one by one, or as the batch that the record of
 * announced campaigns finds to be new.
 */
#include "model/bridge/webhook_commands.h"

#include <stdexcept>
#include <vector>

#include "model/language/tr.h"

namespace lumbrake {

namespace {

// Marked with N_ here and passed through tr at each use, so the text follows the language of that
// moment.
const char* const WEBHOOK_REFUSED =
    N_("⚠️ 已拒絕 webhook 位址：只接受 https:// 位址，或指向本機（127.0.0.1、::1、localhost）的 http:// 位址");
// The same, said at start of the address in the settings file.
const char* const WEBHOOK_REFUSED_IN_FILE =
    N_("⚠️ 已拒絕 webhook 位址：只接受 https:// 位址，或指向本機（127.0.0.1、::1、localhost）的 http:// "
       "位址（設定檔中的位址未使用）");

// Made at each test, in the language of now.
Notice test_notice() { return {tr("🔔 Lumbrake 測試通知"), tr("Lumbrake 的通知會送到這裡。"), ""}; }

}  // namespace

WebhookCommands::WebhookCommands(Parts parts, SettingsStore& settings, LogLine log)
    : settings_(settings),
      log_(std::move(log)),
      new_campaigns_(std::move(parts.record_file)),
      webhook_sender_(WebhookSender::Parts{std::move(parts.http), std::move(parts.clock), std::move(parts.start_timer),
                                           log_}) {
    const std::string url = settings_.webhook_url();
    if (url.empty()) return;
    auto address = parse_webhook_address(url);
    if (!address) {
        log_(tr(WEBHOOK_REFUSED_IN_FILE));
        return;
    }
    {
        std::lock_guard lock(address_mutex_);
        // Copied, not moved: the sender takes the original just below.
        webhook_ = address;
    }
    webhook_sender_.set_address(std::move(address));
}

std::string WebhookCommands::set_webhook(const std::string& url) {
    // Stays empty for an empty url, and that empty value is what clears webhook_ and the sender's
    // address below.
    std::optional<WebhookAddress> address;
    if (!url.empty()) {
        address = parse_webhook_address(url);
        if (!address) {
            log_(tr(WEBHOOK_REFUSED));
            // Thrown before the settings are touched, so the previous address stays in use and in
            // the file.
            throw std::invalid_argument("refused webhook address");
        }
    }
    // The address in use, the sender's and the file's change in one turn of the settings.
    settings_.set_webhook_url(url, [&] {
        {
            std::lock_guard lock(address_mutex_);
            webhook_ = address;
        }
        webhook_sender_.set_address(address);
    });
    const std::string shown = address ? masked(*address) : "";
    log_(address ? tr("已更新 webhook 位址：{1}", shown) : tr("已關閉 webhook 通知。"));
    return shown;
}

std::string WebhookCommands::webhook_shown() const {
    std::lock_guard lock(address_mutex_);
    return webhook_ ? masked(*webhook_) : "";
}

bool WebhookCommands::test_webhook() {
    if (webhook_sender_.send_test(test_notice())) return true;
    log_(tr("⚠️ 尚未設定 webhook 位址，沒有送出測試通知。"));
    return false;
}

void WebhookCommands::send_notice(const Notice& notice) { webhook_sender_.send(notice); }

void WebhookCommands::announce_new_campaigns(const nlohmann::ordered_json& cards, bool complete_list) {
    std::optional<std::string> failure;
    // A failure here is logged but does not stop the notices that were returned from being sent.
    const std::vector<Notice> notices = new_campaigns_.first_seen(cards, complete_list, failure);
    if (failure) log_(tr("⚠️ 無法記下已通知的掉寶活動：{1}", *failure));
    for (const Notice& notice : notices) webhook_sender_.send(notice);
}

}  // namespace lumbrake
