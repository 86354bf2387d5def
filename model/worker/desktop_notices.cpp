#include <string>

#include "model/worker/browser_thread.h"

namespace lumbrake {

namespace {

const std::string DROP_CLAIMED_TITLE = "🎟️ 已領取 Twitch 掉寶";
const std::string SIGN_IN_TITLE = "⚠️ Twitch 登入已失效";
const std::string SIGN_IN_BODY = "請在已開啟的背景瀏覽器中重新登入 Twitch。";

std::string claimed_body(const std::string& where) {
    if (where.empty()) return "已自動點擊領取掉寶。";
    return "已在 " + where + " 自動點擊領取掉寶。";
}

}  // namespace

void BrowserThread::notify_drop_claimed(const std::string& where) {
    if (!context_.notifier) return;
    try {
        context_.notifier->notify(DROP_CLAIMED_TITLE, claimed_body(where));
    } catch (...) {
        // A notification is a courtesy: the log line has been written.
    }
}

void BrowserThread::notify_sign_in_needed() {
    if (!context_.notifier) return;
    try {
        context_.notifier->notify(SIGN_IN_TITLE, SIGN_IN_BODY);
    } catch (...) {
        // As above.
    }
}

}  // namespace lumbrake
