// What keeps drops from being earned or claimed, told to the user: campaigns not connected to the
// game's account, finished drops that stay unclaimed, minutes that Twitch does not credit.
#include <optional>
#include <string>
#include <vector>

#include "model/worker/browser_thread.h"

namespace lumbrake {

namespace {

const std::string NOT_CONNECTED_TITLE = "⚠️ 需先連結遊戲帳號";
const std::string INVENTORY_ADDRESS = "https://www.twitch.tv/drops/inventory";
const std::string CLAIM_BY_HAND_TITLE = "⚠️ 掉寶需要手動領取";
const std::string NOT_COUNTED_TITLE = "⚠️ Twitch 沒有計算觀看時間";
const std::string NOT_COUNTED_BODY = "請確認廣告阻擋或 DNS 過濾沒有封鎖 spade.twitch.tv";

std::string not_connected_body(const std::string& game, const std::string& campaign, const std::string& link) {
    std::string body = "[" + game + "] 的掉寶活動「" + campaign + "」需先連結遊戲帳號才能領取";
    if (!link.empty()) body += "：" + link;
    return body;
}

std::string claim_by_hand_body(const std::string& name) {
    return "掉寶 [" + name + "] 在掉寶庫存頁面領取三次仍未成功，請自行到 " + INVENTORY_ADDRESS + " 領取。";
}

}  // namespace

void BrowserThread::tell_not_connected(const NotConnected& campaign) {
    if (!told_not_connected_.insert(campaign.game + '\n' + campaign.campaign).second) return;
    const std::string body = not_connected_body(campaign.game, campaign.campaign, campaign.link);
    log("⚠️ " + body);
    notify(NOT_CONNECTED_TITLE, body);
}

void BrowserThread::tell_claim_by_hand(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string body = claim_by_hand_body(name);
        log("⚠️ " + body);
        notify(CLAIM_BY_HAND_TITLE, body);
    }
}

void BrowserThread::watch_counting(const std::string& channel, const ProgressWatch::Minutes& minutes) {
    if (!channel_drops_tagged_) return;  // a stand-in channel: its minutes were never going to count
    const auto window = window_.window();
    if (!window) return;
    const std::optional<PageState> state = window_.page_state();
    if (!state) return;
    if (!counting_.observe(channel, state->load, state->advanced_seconds, minutes)) return;
    log(NOT_COUNTED_TITLE + "：" + NOT_COUNTED_BODY);
    notify(NOT_COUNTED_TITLE, NOT_COUNTED_BODY);
}

}  // namespace lumbrake
