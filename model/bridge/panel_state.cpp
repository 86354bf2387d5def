#include "model/bridge/panel_state.h"

#include <ctime>

#include "model/json/json_text.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

std::string local_time_now() { return platform::local_time_text(std::time(nullptr), "%H:%M:%S"); }

// The page's call that shows the channel; the note goes along only when there is one.
std::string update_channel_script(const std::string& channel, const std::string& tag, const std::string& note) {
    const std::string noted = note.empty() ? "" : ", " + json_string_literal(note);
    return "updateChannel(" + json_string_literal(channel) + ", " + json_string_literal(tag) + noted + ");";
}

}  // namespace

void PanelState::set_ui_window(std::shared_ptr<platform::WebWindow> window) {
    std::lock_guard lock(state_mutex_);
    _ui_window = std::move(window);
}

std::shared_ptr<platform::WebWindow> PanelState::ui_window() const {
    std::lock_guard lock(state_mutex_);
    return _ui_window;
}

nlohmann::ordered_json PanelState::get_initial_state(const std::string& target_games, bool browser_visible,
                                                     bool startup) const {
    // One snapshot: every field is read under the same hold of the lock, so no notification is seen
    // half done.
    nlohmann::ordered_json state;
    std::lock_guard lock(state_mutex_);
    const View& view = views_.at(selected_);
    state["channel"] = view.channel;
    state["game_tag"] = view.game_tag;
    state["channel_note"] = view.channel_note;
    state["drops"] = view.drops;
    state["logs"] = logs;
    state["target_games"] = target_games;
    state["browser_visible"] = browser_visible;
    state["startup"] = startup;
    if (!accounts_.empty()) state["accounts"] = accounts_shown();
    return state;
}

nlohmann::ordered_json PanelState::accounts_shown() const {
    nlohmann::ordered_json shown = nlohmann::ordered_json::array();
    for (nlohmann::ordered_json account : accounts_) {
        account["selected"] = account.value("id", "") == selected_;
        shown.push_back(std::move(account));
    }
    return shown;
}

void PanelState::run_in_page(const std::string& script) {
    // Handed over without waiting, in order: a notification needs no answer, and the caller (the
    // worker among others) must not wait on the panel.
    if (auto window = ui_window()) window->post_script(script);
}

void PanelState::add_log(const std::string& text) {
    // Appended piece by piece: GCC 12 wrongly warns (-Wrestrict) about "text" + string at -O3.
    std::string line = "[";
    line += local_time_now();
    line += "] ";
    // The last guard: texts from outside are made UTF-8 where they enter, and so is every line, so
    // that the state can always be written as strict JSON.
    line += platform::valid_utf8(text);
    {
        std::lock_guard lock(state_mutex_);
        logs.push_back(line);
        if (logs.size() > LOG_LIMIT) logs.erase(logs.begin());
    }
    run_in_page("appendLog(" + json_string_literal(line) + ");");
}

void PanelState::update_channel(const std::string& account, const std::string& channel_name, const std::string& tag,
                                const std::string& note) {
    bool shown = false;
    {
        std::lock_guard lock(state_mutex_);
        View& view = views_[account];
        view.channel = channel_name;
        view.game_tag = tag;
        view.channel_note = note;
        shown = account == selected_;
    }
    if (shown) run_in_page(update_channel_script(channel_name, tag, note));
}

void PanelState::update_channel_note(const std::string& account, const std::string& note) {
    std::string script;
    {
        std::lock_guard lock(state_mutex_);
        View& view = views_[account];
        view.channel_note = note;
        if (account == selected_) script = update_channel_script(view.channel, view.game_tag, note);
    }
    if (!script.empty()) run_in_page(script);
}

void PanelState::keep_and_show(const std::string& account, nlohmann::ordered_json View::*field,
                               nlohmann::ordered_json items, const std::string& page_function) {
    std::string script;
    try {
        script = page_function + "(" + dumps_ascii(items) + ");";
    } catch (...) {
        script.clear();  // a list that cannot be written as JSON is still kept
    }
    bool shown = false;
    {
        std::lock_guard lock(state_mutex_);
        views_[account].*field = std::move(items);
        shown = account == selected_;
    }
    if (shown && !script.empty()) run_in_page(script);
}

void PanelState::update_drops(const std::string& account, nlohmann::ordered_json items) {
    keep_and_show(account, &View::drops, std::move(items), "updateDrops");
}

void PanelState::update_campaigns(const std::string& account, nlohmann::ordered_json items) {
    keep_and_show(account, &View::campaigns, std::move(items), "updateCampaigns");
}

void PanelState::set_accounts(nlohmann::ordered_json accounts) {
    std::string script;
    {
        std::lock_guard lock(state_mutex_);
        const bool shown_before = !accounts_.empty();
        // The first account's view is kept whether it is listed or not (alone, it is not).
        std::map<std::string, View> kept = {{FIRST_ACCOUNT_ID, views_[FIRST_ACCOUNT_ID]}};
        for (const auto& account : accounts) {
            const std::string id = account.value("id", "");
            if (id.empty()) continue;
            const auto found = views_.find(id);
            kept[id] = found == views_.end() ? View{} : found->second;
        }
        views_ = std::move(kept);
        if (views_.count(selected_) == 0) selected_ = FIRST_ACCOUNT_ID;
        accounts_ = std::move(accounts);
        // The chips come and go; the page hears of every change while they are shown.
        if (shown_before || !accounts_.empty()) script = "updateAccounts(" + dumps_ascii(accounts_shown()) + ");";
    }
    if (!script.empty()) run_in_page(script);
}

bool PanelState::select(const std::string& account) {
    std::vector<std::string> scripts;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = views_.find(account);
        if (found == views_.end()) return false;
        selected_ = account;
        const View& view = found->second;
        scripts.push_back(update_channel_script(view.channel, view.game_tag, view.channel_note));
        try {
            scripts.push_back("updateDrops(" + dumps_ascii(view.drops) + ");");
            scripts.push_back("updateCampaigns(" + dumps_ascii(view.campaigns) + ");");
        } catch (...) {
            // Lists that cannot be written as JSON are kept, not shown.
        }
        scripts.push_back("updateAccounts(" + dumps_ascii(accounts_shown()) + ");");
    }
    for (const auto& script : scripts) run_in_page(script);
    return true;
}

std::string PanelState::selected() const {
    std::lock_guard lock(state_mutex_);
    return selected_;
}

std::vector<std::string> PanelState::get_logs() const {
    std::lock_guard lock(state_mutex_);
    return logs;
}

nlohmann::ordered_json PanelState::get_drops() const {
    std::lock_guard lock(state_mutex_);
    return views_.at(selected_).drops;
}

nlohmann::ordered_json PanelState::get_campaigns() const {
    std::lock_guard lock(state_mutex_);
    return views_.at(selected_).campaigns;
}

}  // namespace lumbrake
