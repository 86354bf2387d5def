// The drop check: the inventory asked, read by the drop desk and handed to the campaign book and the
// panel; and the visits to the drops inventory page for the finished drops that stay unclaimed.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "model/json/json_truth.h"
#include "model/language/tr.h"
#include "model/worker/browser_thread.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/twitch/gql_queries.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

using answer::Json;

const std::string INVENTORY_PAGE = "/drops/inventory";
constexpr const char* NOTHING_CLAIMED = N_("⚠️ 掉寶庫存頁面上沒有可領取的掉寶，稍後再試。");
constexpr const char* VISIT_FAILED = N_("⚠️ 前往掉寶庫存頁面領取時發生錯誤: {1}");

std::string visiting(const std::vector<std::string>& names) {
    // Each name is shown as the drop cards show it; the list is joined as the language writes lists.
    std::string joined;
    for (const auto& name : names) {
        const std::string shown = shown_drop_name(name);
        joined = joined.empty() ? shown : tr("{1}、{2}", joined, shown);
    }
    return tr("💡 (系統) 掉寶 [{1}] 已達 100% 但尚未領取，前往掉寶庫存頁面領取...", joined);
}

// True once the inventory page has loaded in the window (its own scripts then fill in the list).
const std::string INVENTORY_LOADED =
    "(function () { return location.pathname.replace(/\\/+$/, '') === '" + INVENTORY_PAGE +
    "' && document.readyState === 'complete'; })();";

// How often, and how long at most, the page is looked at for its claim buttons; how long a click's
// claim is given to reach Twitch before the page is left.
constexpr double INVENTORY_POLL = 2;
constexpr double INVENTORY_WAIT = 30;
constexpr double AFTER_CLAIM = 3;

}  // namespace

void BrowserThread::check_drops() {
    check_worked_ = false;
    const std::optional<Json> reply = gql_.ask(INVENTORY_QUERY, INVENTORY_PATH, true);
    if (!reply || answer::is_absent(&*reply) || !reply->is_object()) return;
    const Json* data = answer::find_member(*reply, "data");
    // No data, or data that is no map: no answer this check can read; the next check comes as usual.
    if (data == nullptr || !data->is_object()) return;
    const Json* current_user = answer::tested_member(*data, "currentUser");
    if (current_user == nullptr) {
        // Twitch answers a token that it no longer takes with no user; once may be a passing fault.
        if (const Json* user = answer::find_member(*data, "currentUser"); user != nullptr && user->is_null()) {
            gql_.null_user(context_.clock->monotonic());
        }
        return;
    }
    gql_.user_seen();

    try {
        const Json& inventory = answer::required_member(*current_user, "inventory");
        DropDesk::Inventory found;
        const Json* rewards = nullptr;
        if (answer::is_present(&inventory)) {
            found = desk_.read(inventory, context_.clock->now());
            rewards = answer::find_member(inventory, "gameEventDrops");
        }
        book_.take_inventory(found.begun, rewards);
        campaigns_changed();
        desk_.take(found);
        show_drops();
        check_worked_ = true;
        log(tr("已更新掉寶進度！"));
        desk_.tell(found, desk_.confirmed(found));
    } catch (const std::exception& error) {
        log(tr("⚠️ 解析掉寶進度時發生錯誤: {1}", error.what()));
    }
}

void BrowserThread::log_once(const std::string& text) {
    if (!logged_once_.insert(text).second) return;
    log(text);
}

void BrowserThread::claim_finished_drops(double now, const std::vector<DropCard>& cards) {
    const std::vector<std::string> names = desk_.visit_due(now, cards);
    if (names.empty()) return;
    const auto window = window_.window();
    if (!window) return;

    log(visiting(names));
    bool claimed = false;
    try {
        window->load_url(context_.endpoints.site_root + INVENTORY_PAGE);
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
            log(drop_claim_clicked_text());
            desk_.clicked();
            sleep(AFTER_CLAIM);
        } else if (is_running) {
            log(tr(NOTHING_CLAIMED));
        }
    } catch (const std::exception& error) {
        log(tr(VISIT_FAILED, error.what()));
    }

    // Back to the channel; without one, the next pass chooses one anyway.
    const auto channel = watching_.current_channel.get();
    if (!channel || channel->empty() || !is_running) return;
    try {
        load_channel(*channel);
    } catch (const std::exception& error) {
        log(tr(VISIT_FAILED, error.what()));
    }
}

}  // namespace lumbrake
