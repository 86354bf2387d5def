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
    state["channel"] = channel;
    state["game_tag"] = game_tag;
    state["channel_note"] = channel_note;
    state["drops"] = drops;
    state["logs"] = logs;
    state["target_games"] = target_games;
    state["browser_visible"] = browser_visible;
    state["startup"] = startup;
    return state;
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

void PanelState::update_channel(const std::string& channel_name, const std::string& tag, const std::string& note) {
    {
        std::lock_guard lock(state_mutex_);
        channel = channel_name;
        game_tag = tag;
        channel_note = note;
    }
    run_in_page(update_channel_script(channel_name, tag, note));
}

void PanelState::update_channel_note(const std::string& note) {
    std::string script;
    {
        std::lock_guard lock(state_mutex_);
        channel_note = note;
        script = update_channel_script(channel, game_tag, note);
    }
    run_in_page(script);
}

void PanelState::keep_and_show(nlohmann::ordered_json PanelState::*field, nlohmann::ordered_json items,
                               const std::string& page_function) {
    std::string script;
    try {
        script = page_function + "(" + dumps_ascii(items) + ");";
    } catch (...) {
        script.clear();  // a list that cannot be written as JSON is still kept
    }
    {
        std::lock_guard lock(state_mutex_);
        this->*field = std::move(items);
    }
    if (!script.empty()) run_in_page(script);
}

void PanelState::update_drops(nlohmann::ordered_json items) {
    keep_and_show(&PanelState::drops, std::move(items), "updateDrops");
}

void PanelState::update_campaigns(nlohmann::ordered_json items) {
    keep_and_show(&PanelState::campaigns_, std::move(items), "updateCampaigns");
}

std::vector<std::string> PanelState::get_logs() const {
    std::lock_guard lock(state_mutex_);
    return logs;
}

nlohmann::ordered_json PanelState::get_drops() const {
    std::lock_guard lock(state_mutex_);
    return drops;
}

nlohmann::ordered_json PanelState::get_campaigns() const {
    std::lock_guard lock(state_mutex_);
    return campaigns_;
}

}  // namespace lumbrake
