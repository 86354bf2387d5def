// Notices for the desktop and the webhook.
#include <string>

#include "model/language/tr.h"
#include "model/worker/browser_thread.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

constexpr const char* SIGN_IN_TITLE = N_("⚠️ Twitch 登入已失效");
constexpr const char* SIGN_IN_BODY = N_("請在已開啟的背景瀏覽器中重新登入 Twitch。");

}  // namespace

void BrowserThread::notify(const std::string& title, const std::string& body, const std::string& image) {
    // Named by its account when there are several.
    const std::string named = host.label() + title;
    host.send_notice({named, body, image});
    if (!context_.notifier) return;
    try {
        context_.notifier->notify(named, body);
    } catch (...) {
        // A notification is a courtesy: the log line has been written.
    }
}

void BrowserThread::notify_sign_in_needed() { notify(tr(SIGN_IN_TITLE), tr(SIGN_IN_BODY)); }

}  // namespace lumbrake
