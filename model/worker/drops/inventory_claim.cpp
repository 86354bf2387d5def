#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "model/json/json_truth.h"
#include "model/worker/browser_thread.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

const std::string INVENTORY_PATH = "/drops/inventory";
const std::string NOTHING_CLAIMED = "⚠️ 掉寶庫存頁面上沒有可領取的掉寶，稍後再試。";
const std::string VISIT_FAILED = "⚠️ 前往掉寶庫存頁面領取時發生錯誤: ";

std::string visiting(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "、") + name;
    return "💡 (系統) 掉寶 [" + joined + "] 已達 100% 但尚未領取，前往掉寶庫存頁面領取...";
}

// True once the inventory page has loaded in the window (its own scripts then fill in the list).
const std::string INVENTORY_LOADED =
    "(function () { return location.pathname.replace(/\\/+$/, '') === '" + INVENTORY_PATH +
    "' && document.readyState === 'complete'; })();";

// How often, and how long at most, the page is looked at for its claim buttons; how long a click's
// claim is given to reach Twitch before the page is left.
constexpr double INVENTORY_POLL = 2;
constexpr double INVENTORY_WAIT = 30;
constexpr double AFTER_CLAIM = 3;

}  // namespace

void BrowserThread::claim_finished_drops(double now, const std::vector<DropCard>& cards) {
    tell_claim_by_hand(finished_drops_.to_claim_by_hand(cards));
    const std::vector<std::string> names = finished_drops_.due(now, cards);
    if (names.empty()) return;
    const auto window = window_.window();
    if (!window) return;

    log(visiting(names));
    bool claimed = false;
    try {
        window->load_url(context_.endpoints.site_root + INVENTORY_PATH);
        for (double waited = 0; waited < INVENTORY_WAIT && is_running && !claimed; waited += INVENTORY_POLL) {
            sleep(INVENTORY_POLL);
            try {
                const auto loaded = window->run_script(INVENTORY_LOADED);
                if (!loaded || !is_set(*loaded)) continue;
                const auto res = window->run_script(AUTO_CLAIM_SCRIPT);
                if (!res || !res->is_object()) continue;
                const auto drop = res->find("drop");
                claimed = drop != res->end() && is_set(*drop);
            } catch (...) {
                // The page is still loading: look again at the next poll.
            }
        }
        if (claimed) {
            // Told as claimed once the next drop check shows it so.
            log(DROP_CLAIM_CLICKED);
            claims_.clicked();
            sleep(AFTER_CLAIM);
        } else if (is_running) {
            log(NOTHING_CLAIMED);
        }
    } catch (const std::exception& error) {
        log(VISIT_FAILED + error.what());
    }

    // Back to the channel; without one, the next pass chooses one anyway.
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty() || !is_running) return;
    try {
        load_channel(*channel);
    } catch (const std::exception& error) {
        log(VISIT_FAILED + error.what());
    }
}

}  // namespace lumbrake
