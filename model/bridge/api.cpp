/*
 * Joins the panel's state, the settings, the accounts and the workers into the operations that the
 * page and the workers call. Reports from a worker arrive with its account's id and go to the
 * panel, and from there to the chips or the webhook where they concern them. Commands from the
 * page are stored in the settings first and told to the workers afterwards, so a refused value
 * raises before a worker hears of it. No lock is held here across the steps; each part guards its
 * own data.
 */
#include "model/bridge/api.h"

#include <stdexcept>

#include "model/language/tr.h"
#include "model/rules/earn_hours.h"
#include "model/webhook/new_campaigns.h"

namespace lumbrake {

namespace {

// Kept untranslated and given to tr at each use, so that the line comes out in the language of
// that moment.
const char* const PAUSED_LINE = N_("⏸️ 已暫停所有帳號的掉寶，按「繼續」再開始。");
const char* const RESUMED_LINE = N_("▶️ 繼續掉寶。");
// The channel box of each account while every account is paused.
const char* const PAUSED_CHANNEL = N_("⏸️ 已暫停");
const char* const STARTING_CHANNEL = N_("準備中...");

// The returned function keeps a reference to the panel, so the panel must outlive each part that
// logs through it; panel_ is declared before those parts for that reason.
LogLine log_to(PanelState& panel) {
    return [&panel](const std::string& text) { panel.add_log(text); };
}

}  // namespace

// Members are made in the order the class declares them, whatever the order written here. context_
// comes first and takes over the parameter's contents, so the later parts must read context_, not
// context. The diagnostics' worker_window function refers to worker_, which is made last, so it
// must not be called before construction is over.
Api::Api(ApiContext context)
    : context_(std::move(context)),
      settings_(context_.folders.data, log_to(panel_)),
      language_(settings_, context_.desktop_language),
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
      accounts_(context_.folders.data, panel_, log_to(panel_)),
      worker_(*this, context_.worker, context_.folders.webview) {
    // A pause kept from the run before: no worker starts until the user resumes.
    if (settings_.paused()) worker_.pause_all(true);
}

nlohmann::ordered_json Api::get_initial_state() {
    // Each part's values are read under its own lock, and none while another's is held.
    const std::string target_games = settings_.target_games();
    const bool startup = settings_.start_at_login();
    const bool browser_visible = worker_.is_visible(panel_.selected());
    const bool paused = settings_.paused();
    nlohmann::ordered_json state = panel_.get_initial_state(target_games, browser_visible, startup);
    state["paused"] = paused;
    // Held in a variable because items() only refers to the object: looping over the items of a
    // temporary would read it after its end.
    const nlohmann::ordered_json language = language_.page_language();
    for (const auto& [key, value] : language.items()) state[key] = value;
    return state;
}

void Api::log_for(const std::string& account, const std::string& text) {
    panel_.add_log(accounts_.label(account) + text);
}

void Api::channel_for(const std::string& account, const std::string& channel_name, const std::string& game_tag,
                      const std::string& note) {
    panel_.update_channel(account, channel_name, game_tag, note);
    accounts_.channel_shown(account, channel_name);
}

void Api::campaigns_for(const std::string& account, nlohmann::ordered_json campaigns, bool complete_list) {
    // One record for all: a campaign new to the user is announced once, whichever account saw it.
    webhook_.announce_new_campaigns(campaigns, complete_list);
    // The list is moved away here, so the announcement, which reads it, has to come first.
    panel_.update_campaigns(account, std::move(campaigns));
}

std::shared_ptr<platform::WebWindow> Api::panel_window_for(const std::string& account) const {
    return panel_.selected() == account ? ui_window() : nullptr;
}

bool Api::select_account(const std::string& account) {
    // A refused selection leaves through the exception, so the visibility below is that of an
    // account the panel has accepted.
    if (!panel_.select(account)) throw std::invalid_argument("no account " + account);
    return worker_.is_visible(account);
}

void Api::save_games(const std::string& games_str) {
    settings_.set_target_games(games_str);
    // Told after saving, so that a worker that looks the games up in the settings finds the new
    // list.
    worker_.follow_targets(games_str);
}

std::string Api::set_game_order(const std::string& value) {
    settings_.set_game_order(value);
    // Reached only when the store took the value, so the text given back is the one now in force.
    return value;
}

nlohmann::ordered_json Api::get_rules() const {
    // Six separate reads, not one snapshot: a rule changed meanwhile may show beside older ones.
    return {{"earn_hours", settings_.earn_hours()},   {"paused", settings_.paused()},
            {"skip_channels", settings_.skip_channels()}, {"skip_drops", settings_.skip_drops()},
            {"when_idle", settings_.when_idle()},     {"idle_channels", settings_.idle_channels()}};
}

std::string Api::set_earn_hours(const std::string& text) {
    EarnHours hours;
    try {
        hours = EarnHours::parse(text);
    } catch (const std::invalid_argument& error) {
        add_log(tr("⚠️ 無法讀取掉寶時段，未儲存：{1}", error.what()));
        throw;
    }
    // Kept as it was read: ASCII digits, each window "HH:MM-HH:MM".
    settings_.set_earn_hours(hours.text());
    worker_.follow_rules();
    return settings_.earn_hours();
}

std::string Api::set_skip_channels(const std::string& text) {
    settings_.set_skip_channels(text);
    worker_.follow_rules();
    // Read back from the store instead of returning the argument, so the page shows the rule as it
    // is kept.
    return settings_.skip_channels();
}

std::string Api::set_skip_drops(const std::string& text) {
    settings_.set_skip_drops(text);
    worker_.follow_rules();
    return settings_.skip_drops();
}

std::string Api::set_when_idle(const std::string& choice) {
    settings_.set_when_idle(choice);
    worker_.follow_rules();
    return settings_.when_idle();
}

std::string Api::set_idle_channels(const std::string& text) {
    settings_.set_idle_channels(text);
    worker_.follow_rules();
    return settings_.idle_channels();
}

nlohmann::ordered_json Api::set_language(const std::string& code) {
    nlohmann::ordered_json page = language_.set_language(code);
    // Comes after the switch, because the chips and the summary are made in the language of that
    // moment.
    accounts_.language_changed();
    return page;
}

bool Api::set_paused(bool paused) {
    // Both must agree before the click is ignored. If the settings say paused but the workers are
    // not all paused, the steps below still run and bring them together.
    if (settings_.paused() == paused && worker_.all_paused() == paused) return paused;  // a second click
    settings_.set_paused(paused);
    add_log(tr(paused ? PAUSED_LINE : RESUMED_LINE));
    worker_.pause_all(paused);
    // The channel box of each account that the pause concerns, until its worker (made afresh when
    // resumed) says more.
    for (const Account& account : accounts_.accounts()) {
        // An account paused on its own keeps its text: with one account running and another
        // paused, only the first one's box changes, both at the pause and at the resume.
        if (!account.paused) channel_for(account.id, tr(paused ? PAUSED_CHANNEL : STARTING_CHANNEL), "", "");
    }
    // Without a panel window there is no page to tell; a page that loads later finds "paused" in
    // get_initial_state.
    if (const auto window = ui_window()) window->post_script(paused ? "updatePaused(true);" : "updatePaused(false);");
    return paused;
}

}  // namespace lumbrake
