/*
 * Passes what one account's worker reports on to the bridge, under the account's id where the
 * bridge keeps accounts apart, and reads the user's settings back for it. Calls that report
 * something do nothing once the account is retired, while the settings and the label can still be
 * read. The flag is looked at once per call and retire() does not wait, so a call already past the
 * check still reaches the bridge.
 */
#include "model/bridge/account_host.h"

#include "model/bridge/api.h"

namespace lumbrake {

void AccountHost::add_log(const std::string& text) {
    if (!retired_) api_.log_for(account_, text);
}

void AccountHost::update_channel(const std::string& channel_name, const std::string& game_tag,
                                 const std::string& note) {
    if (!retired_) api_.channel_for(account_, channel_name, game_tag, note);
}

void AccountHost::update_channel_note(const std::string& note) {
    if (!retired_) api_.channel_note_for(account_, note);
}

void AccountHost::update_drops(nlohmann::ordered_json items) {
    if (!retired_) api_.drops_for(account_, std::move(items));
}

void AccountHost::update_campaigns(nlohmann::ordered_json campaigns, bool complete_list) {
    if (!retired_) api_.campaigns_for(account_, std::move(campaigns), complete_list);
}

// The settings are shared by the accounts, so no id goes along. Nothing is kept here: each call
// asks the bridge again, so a changed setting is seen at the next read.
std::string AccountHost::game_order() const { return api_.game_order(); }

std::string AccountHost::target_games() const { return api_.target_games(); }

std::string AccountHost::earn_hours() const { return api_.earn_hours(); }

std::string AccountHost::skip_channels() const { return api_.skip_channels(); }

std::string AccountHost::skip_drops() const { return api_.skip_drops(); }

std::string AccountHost::when_idle() const { return api_.when_idle(); }

std::string AccountHost::idle_channels() const { return api_.idle_channels(); }

std::shared_ptr<platform::WebWindow> AccountHost::panel_window() const {
    // Callers must expect null, also from an account in use: the bridge gives the window only
    // while the page shows this account.
    return retired_ ? nullptr : api_.panel_window_for(account_);
}

void AccountHost::send_notice(const Notice& notice) {
    if (!retired_) api_.send_notice(notice);
}

std::string AccountHost::label() const { return api_.label_for(account_); }

void AccountHost::sign_in_needed(bool needed) {
    if (!retired_) api_.sign_in_needed_for(account_, needed);
}

void AccountHost::signed_in_as(const std::string& login, const std::string& display_name) {
    if (!retired_) api_.signed_in_as_for(account_, login, display_name);
}

}  // namespace lumbrake
