#include "model/bridge/api.h"

#include <stdexcept>

#include "model/bridge/bridge_texts.h"
#include "model/json/json_truth.h"
#include "model/settings/program_name.h"
#include "model/settings/settings_table.h"
#include "model/settings/startup.h"
#include "platform/files.h"

namespace lumbrake {

namespace {
// The target games text; a value of another kind in the file gives the default.
std::string target_games_setting(const nlohmann::ordered_json& parameters) {
    auto found = parameters.find(settings::target_games);
    if (found == parameters.end() || !found->is_string()) {
        return settings::default_of(settings::target_games).get<std::string>();
    }
    return found->get<std::string>();
}

// The order of games; anything but the known values reads as the default, "rotate".
std::string game_order_setting(const nlohmann::ordered_json& parameters) {
    const auto found = parameters.find(settings::game_order);
    if (found != parameters.end() && found->is_string() && settings::is_game_order(found->get<std::string>())) {
        return found->get<std::string>();
    }
    return settings::game_orders.front();
}

}  // namespace

Api::Api(ApiContext context)
    : context_(std::move(context)), new_campaigns_(context_.folders.data / NewCampaigns::file_name) {
    channel = "準備中...";
    game_tag = "";
    // The settings hold a secret: the folders made for them are the user's only. A failure ends
    // construction.
    platform::create_owner_only_folders(context_.folders.data);
    const std::filesystem::path settings_file = settings::file_in(context_.folders.data);
    if (const auto unreadable = PP.read(settings_file)) {
        // Told in the panel too: the user's settings are not in use, and the first save keeps the file.
        add_log(SETTINGS_UNREADABLE + settings_file.string() + "（" + *unreadable + "），目前使用預設值；第一次儲存前會將它另存為 " +
                settings_file.string() + ".unreadable-<日期>");
    }
    target_games_ = target_games_setting(PP.parameters);
    game_order_ = game_order_setting(PP.parameters);
    // A value of another kind in the file counts by its truth rather than stopping the program.
    startup_enabled =
        PP.parameters.contains(settings::start_at_login) && is_set(PP.parameters[settings::start_at_login]);
    // Each start writes the entry again, so that it names this program.
    if (startup_enabled) {
        if (const auto failure = startup(PROGRAM_NAME, context_.autostart)) {
            add_log(STARTUP_FAILED + *failure);
        }
    }
    webhook_sender_ = std::make_unique<WebhookSender>(WebhookSender::Parts{
        context_.worker.http, context_.worker.clock, context_.worker.start_timer,
        [this](const std::string& line) { add_log(line); }});
    start_webhook();
    _browser_th = std::make_unique<BrowserThread>(*this, context_.worker);
}

void Api::set_ui_window(std::shared_ptr<platform::WebWindow> window) {
    std::lock_guard lock(state_mutex_);
    _ui_window = std::move(window);
}

std::shared_ptr<platform::WebWindow> Api::ui_window() const {
    std::lock_guard lock(state_mutex_);
    return _ui_window;
}

nlohmann::ordered_json Api::get_initial_state() {
    // One snapshot: every field is read under the same hold of the lock, so no notification or
    // command is seen half done.
    nlohmann::ordered_json state;
    std::lock_guard lock(state_mutex_);
    state["channel"] = channel;
    state["game_tag"] = game_tag;
    state["channel_note"] = channel_note;
    state["drops"] = drops;
    state["logs"] = logs;
    state["target_games"] = target_games_;
    state["browser_visible"] = _browser_th->is_visible();
    state["startup"] = startup_enabled;
    return state;
}

std::string Api::get_target_games() const {
    std::lock_guard lock(state_mutex_);
    return target_games_;
}

std::vector<std::string> Api::get_logs() const {
    std::lock_guard lock(state_mutex_);
    return logs;
}

nlohmann::ordered_json Api::get_drops() const {
    std::lock_guard lock(state_mutex_);
    return drops;
}

nlohmann::ordered_json Api::get_campaigns() const {
    std::lock_guard lock(state_mutex_);
    return campaigns_;
}

std::string Api::game_order() const {
    std::lock_guard lock(state_mutex_);
    return game_order_;
}

}  // namespace lumbrake
