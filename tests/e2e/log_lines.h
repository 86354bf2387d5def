#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake::testing::lines {

// The default games, and the panel once its game chips are there.
inline const std::string DST = "Don't Starve Together";
inline const std::string HEARTHSTONE = "Hearthstone";
inline const std::string CHIPS_READY = "document.querySelectorAll('#games_checkboxes input').length >= 2";

// Lines one to a row, for a failure's message.
inline std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& text : texts) all += "  " + text + "\n";
    return all;
}

// The panel log lines that the whole-program tests look for, as the program writes them.
inline const std::string STARTING = "正在啟動獨立模擬瀏覽器 (WebKitGTK)...";
inline const std::string CHECKING_SIGN_IN = "確認登入狀態中...";
inline const std::string NOT_SIGNED_IN = "⚠️ 未登入！已展示背景瀏覽器，請在其中登入 Twitch！";
inline const std::string SIGNED_IN_NOW = "✅ 登入成功！自動隱藏背景瀏覽器並進入掛機狀態...";
inline const std::string SIGN_IN_CONFIRMED = "✅ 已確認登入！進入自動掛機狀態 (內建綠色引擎運行中)。";
inline const std::string DROPS_UPDATED = "已更新掉寶進度！";
inline const std::string WOKEN_AND_HIDDEN = "💡 (系統) 背景實況資源短暫喚醒並已關閉隱藏，確保正常計算掉寶時間。";
inline const std::string DROP_CLAIMED = "🎟️ 已自動點擊領取 Twitch 掉寶！";
inline const std::string POINTS_CLAIMED = "🪙 已自動點擊領取寶箱點數！";
inline const std::string STARTUP_ON = "已啟用開機自動啟動。";
inline const std::string STARTUP_OFF = "已取消開機自動啟動。";
inline const std::string GAMES_SAVED = "已更新設定目標遊戲: ";
inline const std::string REQUEST_FAILED = "⚠️ fetch_gql 請求錯誤: ";
inline const std::string SEARCH_FAILED = "⚠️ 搜尋失敗：Twitch GQL API 沒有回應 (回傳為 None)。可能會在幾秒後重試。";
inline const std::string WAITING_TO_RETRY = "正在等待重試...";
inline const std::string SIGN_IN_LOST = "⚠️ Twitch 登入已失效，請重新登入！";
inline const std::string RETRY_LATER = "💡 (系統) 暫時沒有可用的頻道，";
inline const std::string REFUSED = "⚠️ Twitch 拒絕了請求：";
inline const std::string PAGE_PROCESS_ENDED = "⚠️ 背景瀏覽器的網頁程序意外結束，";
inline const std::string RELOADED_PAGE = "⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頁面。";
inline std::string reloaded_channel(const std::string& channel) {
    return "⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頻道: " + channel;
}

inline std::string searching(const std::string& game) { return "🔎 正在搜尋 [" + game + "] 的直播頻道..."; }
inline std::string got_channels(int n, const std::string& game) {
    return "📊 獲取到 " + std::to_string(n) + " 個 [" + game + "] 頻道，開始進行標籤與關鍵字過濾...";
}
inline std::string filtered(int k) { return "🎯 過濾完成，共有 " + std::to_string(k) + " 個頻道為掉寶實況。"; }
inline std::string switched(const std::string& channel, const std::string& game) {
    return "🔄 跳轉至頻道: " + channel + " (掉寶標籤: " + game + ")";
}
inline std::string not_live(const std::string& channel) {
    return "⚠️ 頻道 " + channel + " 目前沒有在直播，立即切換頻道...";
}
inline std::string changed_game(const std::string& channel, const std::string& played, const std::string& game) {
    return "⚠️ 頻道 " + channel + " 已改播 [" + played + "]，不再是 [" + game + "]，立即切換頻道...";
}
inline std::string needs_subscription(const std::string& drop, const std::string& game) {
    return "💡 掉寶 [" + drop + "] (" + game + ") 需要訂閱或無法靠觀看取得，不列入進度。";
}
inline std::string skipped_drop(const std::string& game, int position) {
    return "⚠️ 略過 [" + game + "] 第 " + std::to_string(position) + " 個無法解析的掉寶: ";
}
inline std::string skipped_entry(int position) { return "⚠️ 略過第 " + std::to_string(position) + " 筆無法解析的頻道資料: "; }
inline std::string game_cancelled(const std::string& game) { return "⚠️ 已取消目標遊戲 " + game + "，即將切換頻道..."; }

// A text as a literal for a page script.
inline std::string js(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace lumbrake::testing::lines
