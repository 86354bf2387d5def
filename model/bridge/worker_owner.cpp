#include "model/bridge/worker_owner.h"

#include "model/worker/channels/target_games.h"

namespace lumbrake {

WorkerOwner::WorkerOwner(WorkerHost& host, WorkerContext context)
    : _browser_th(std::make_unique<BrowserThread>(host, std::move(context))) {}

void WorkerOwner::toggle_browser(bool is_visible) {
    if (is_visible) {
        _browser_th->show_browser();
    } else {
        _browser_th->hide_browser();
    }
}

void WorkerOwner::follow_targets(const std::string& games_str) {
    _browser_th->targets_changed();

    // The game of the channel being watched, not the one the latest rotation looked for: a rotation
    // that found no channel leaves the old channel playing.
    const auto current = _browser_th->watched_game();
    if (!current) return;
    if (TargetGames(games_str).contains(*current)) return;
    _browser_th->log("⚠️ 已取消目標遊戲 " + *current + "，即將切換頻道...");
    _browser_th->drop_watched_channel();
}

}  // namespace lumbrake
