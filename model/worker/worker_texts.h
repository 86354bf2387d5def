#pragma once

#include <string>

#include "model/language/tr.h"

namespace lumbrake {

// Texts that more than one part of the worker writes (log lines, notifications), each in one place,
// in the current language.

// Logged when the in-page script has clicked a drop's claim button, on a channel's page or on the
// drops inventory.
inline std::string drop_claim_clicked_text() { return tr("🎟️ 已自動點擊領取 Twitch 掉寶！"); }

// A drop that Twitch confirms as claimed: the log line, and the body of its notification.
inline std::string drop_claimed_text(const std::string& reward) { return tr("🎟️ 已領取：{1}", reward); }

}  // namespace lumbrake
