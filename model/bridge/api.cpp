#include "model/bridge/api.h"

#include "model/webhook/new_campaigns.h"

namespace lumbrake {

namespace {

LogLine log_to(PanelState& panel) {
    return [&panel](const std::string& text) { panel.add_log(text); };
}

}  // namespace

Api::Api(ApiContext context)
    : context_(std::move(context)),
      settings_(context_.folders.data, log_to(panel_)),
      startup_(context_.autostart, settings_, log_to(panel_)),
      webhook_({.http = context_.worker.http,
                .clock = context_.worker.clock,
                .start_timer = context_.worker.start_timer,
                .record_file = context_.folders.data / NewCampaigns::file_name},
               settings_, log_to(panel_)),
      desktop_(context_.folders.resources, context_.folders.temp, context_.desktop),
      diagnostics_({.system_facts = context_.system_facts,
                    .host_lookup = context_.host_lookup,
                    .clipboard = context_.clipboard,
                    .start_timer = context_.worker.start_timer,
                    .endpoints = context_.worker.endpoints,
                    .worker_window = [this] { return worker_.worker_window(); }},
                   settings_, panel_),
      worker_(*this, context_.worker) {}

nlohmann::ordered_json Api::get_initial_state() {
    // Each part's values are read under its own lock, and none while another's is held.
    const std::string target_games = settings_.target_games();
    const bool startup = settings_.start_at_login();
    const bool browser_visible = worker_.is_visible();
    return panel_.get_initial_state(target_games, browser_visible, startup);
}

void Api::update_campaigns(nlohmann::ordered_json campaigns, bool complete_list) {
    webhook_.announce_new_campaigns(campaigns, complete_list);
    panel_.update_campaigns(std::move(campaigns));
}

void Api::save_games(const std::string& games_str) {
    settings_.set_target_games(games_str);
    worker_.follow_targets(games_str);
}

std::string Api::set_game_order(const std::string& value) {
    settings_.set_game_order(value);
    return value;
}

}  // namespace lumbrake
