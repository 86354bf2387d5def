// The webhook: its address in the settings and on the panel, the test notice, and the notices that go
// to it (those of the desktop, and campaigns of the target games new to the user).
#include <mutex>
#include <stdexcept>

#include "model/bridge/api.h"
#include "model/settings/settings_table.h"

namespace lumbrake {

namespace {

const std::string WEBHOOK_REFUSED =
    "⚠️ 已拒絕 webhook 位址：只接受 https:// 位址，或指向本機（127.0.0.1、::1、localhost）的 http:// 位址";

const Notice TEST_NOTICE{"🔔 Lumbrake 測試通知", "Lumbrake 的通知會送到這裡。", ""};

}  // namespace

void Api::start_webhook() {
    const auto found = PP.parameters.find(settings::webhook_url);
    if (found == PP.parameters.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return;
    auto address = parse_webhook_address(found->get<std::string>());
    if (!address) {
        add_log(WEBHOOK_REFUSED + "（設定檔中的位址未使用）");
        return;
    }
    {
        std::lock_guard lock(state_mutex_);
        webhook_ = address;
    }
    webhook_sender_->set_address(std::move(address));
}

std::string Api::set_webhook(const std::string& url) {
    std::optional<WebhookAddress> address;
    if (!url.empty()) {
        address = parse_webhook_address(url);
        if (!address) {
            add_log(WEBHOOK_REFUSED);
            throw std::invalid_argument("refused webhook address");
        }
    }
    SaveReport saved;
    {
        std::lock_guard saving(settings_mutex_);
        {
            std::lock_guard state(state_mutex_);
            webhook_ = address;
        }
        webhook_sender_->set_address(address);
        PP.parameters[settings::webhook_url] = url;
        saved = PP.save(settings::file_in(context_.folders.data));
    }
    log_save(saved);
    const std::string shown = address ? masked(*address) : "";
    add_log(address ? "已更新 webhook 位址：" + shown : std::string("已關閉 webhook 通知。"));
    return shown;
}

std::string Api::webhook_shown() const {
    std::lock_guard lock(state_mutex_);
    return webhook_ ? masked(*webhook_) : "";
}

bool Api::test_webhook() {
    if (webhook_sender_->send_test(TEST_NOTICE)) return true;
    add_log("⚠️ 尚未設定 webhook 位址，沒有送出測試通知。");
    return false;
}

void Api::send_notice(const Notice& notice) { webhook_sender_->send(notice); }

void Api::announce_new_campaigns(const nlohmann::ordered_json& cards, bool complete_list) {
    std::optional<std::string> failure;
    const std::vector<Notice> notices = new_campaigns_.first_seen(cards, complete_list, failure);
    if (failure) add_log("⚠️ 無法記下已通知的掉寶活動：" + *failure);
    for (const Notice& notice : notices) webhook_sender_->send(notice);
}

}  // namespace lumbrake
