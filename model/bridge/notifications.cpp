#include <ctime>

#include "model/bridge/api.h"
#include "model/json/json_text.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

// As many as the panel's log view keeps: a page loaded again gets back all it showed.
constexpr std::size_t LOG_LIMIT = 1000;

std::string local_time_now() { return platform::local_time_text(std::time(nullptr), "%H:%M:%S"); }

// The page's call that shows the channel; the note goes along only when there is one.
std::string update_channel_script(const std::string& channel, const std::string& tag, const std::string& note) {
    const std::string noted = note.empty() ? "" : ", " + json_string_literal(note);
    return "updateChannel(" + json_string_literal(channel) + ", " + json_string_literal(tag) + noted + ");";
}

}  // namespace

void Api::run_in_page(const std::string& script) {
    // Handed over without waiting, in order: a notification needs no answer, and the caller (the
    // worker among others) must not wait on the panel. The page may not be there (not loaded yet, or
    // destroyed at quit); the state keeps the change and the page's polling catches up.
    if (auto window = ui_window()) window->post_script(script);
}

void Api::add_log(const std::string& text) {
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

void Api::update_channel(const std::string& channel_name, const std::string& tag, const std::string& note) {
    {
        std::lock_guard lock(state_mutex_);
        channel = channel_name;
        game_tag = tag;
        channel_note = note;
    }
    run_in_page(update_channel_script(channel_name, tag, note));
}

void Api::update_channel_note(const std::string& note) {
    std::string script;
    {
        std::lock_guard lock(state_mutex_);
        channel_note = note;
        script = update_channel_script(channel, game_tag, note);
    }
    run_in_page(script);
}

void Api::keep_and_show(nlohmann::ordered_json Api::*field, nlohmann::ordered_json items,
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

void Api::update_drops(nlohmann::ordered_json items) { keep_and_show(&Api::drops, std::move(items), "updateDrops"); }

void Api::update_campaigns(nlohmann::ordered_json items, bool complete_list) {
    announce_new_campaigns(items, complete_list);
    keep_and_show(&Api::campaigns_, std::move(items), "updateCampaigns");
}

}  // namespace lumbrake
