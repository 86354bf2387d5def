#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "model/worker/worker_host.h"

namespace lumbrake {

class Api;

// The host of one account's worker: what the worker says goes to the bridge as that account's (its
// channel, cards and campaigns kept apart from the other accounts', its log lines and notices named by
// it when there are several accounts, its sign-in state and the Twitch user it learnt). With one
// account it is the program as it always was. Any thread, as the bridge is.
class AccountHost final : public WorkerHost {
public:
    AccountHost(Api& api, std::string account) : api_(api), account_(std::move(account)) {}

    const std::string& account() const { return account_; }
    // The account is gone (or the bridge is going): whatever its worker still says is dropped.
    void retire() { retired_ = true; }

    void add_log(const std::string& text) override;
    void update_channel(const std::string& channel_name, const std::string& game_tag,
                        const std::string& note = "") override;
    void update_channel_note(const std::string& note) override;
    void update_drops(nlohmann::ordered_json items) override;
    void update_campaigns(nlohmann::ordered_json campaigns, bool complete_list) override;
    std::string game_order() const override;
    std::string target_games() const override;
    std::string earn_hours() const override;
    std::string skip_channels() const override;
    std::string skip_drops() const override;
    std::string when_idle() const override;
    std::string idle_channels() const override;
    // The panel window while this account is the one the page shows (its switch is the account's).
    std::shared_ptr<platform::WebWindow> panel_window() const override;
    void send_notice(const Notice& notice) override;
    std::string label() const override;
    void sign_in_needed(bool needed) override;
    void signed_in_as(const std::string& login, const std::string& display_name) override;

private:
    Api& api_;
    const std::string account_;
    std::atomic<bool> retired_{false};
};

}  // namespace lumbrake
