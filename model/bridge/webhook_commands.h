#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/bridge/log_line.h"
#include "model/bridge/settings_store.h"
#include "model/webhook/new_campaigns.h"
#include "model/webhook/notice.h"
#include "model/webhook/webhook_address.h"
#include "model/webhook/webhook_sender.h"
#include "platform/clock.h"
#include "platform/http_client.h"

namespace lumbrake {

// The webhook as the panel and the worker use it: the address in use (taken from the settings at
// start, changed by the panel and saved through the settings store), its masked form for the panel,
// the test notice, the sender that carries notices there, and the record of the campaigns already
// announced. Any thread: the address sits under a lock of its own; the sender and the record keep
// their own locks. Destroyed, the sender waits for a notice on its way (see WebhookSender), whose
// log line goes to `log`, which must outlive this part.
class WebhookCommands {
public:
    struct Parts {
        std::shared_ptr<platform::HttpClient> http;
        std::shared_ptr<platform::Clock> clock;
        // Runs a task once, `seconds` later on `clock`, on a thread other than the caller's.
        std::function<void(double seconds, std::function<void()> task)> start_timer;
        // Where the ids of the campaigns seen are kept (see NewCampaigns).
        std::filesystem::path record_file;
    };

    // Takes the address of the settings into use; one the program would refuse is left unused, with
    // a log line.
    WebhookCommands(Parts parts, SettingsStore& settings, LogLine log);

    WebhookCommands(const WebhookCommands&) = delete;
    WebhookCommands& operator=(const WebhookCommands&) = delete;

    // Stores and saves the address (empty: notices stay on the desktop) when it is one that
    // parse_webhook_address accepts; any other is refused with one log line (without the address) and
    // std::invalid_argument, and changes nothing. Gives the address as the panel shows it afterwards.
    std::string set_webhook(const std::string& url);
    // The address as the panel shows it (masked); empty when none is set.
    std::string webhook_shown() const;
    // Sends one test notice; its answer's status goes to the log. False (and a log line) when no
    // address is set.
    bool test_webhook();
    // Carries `notice` to the address, when one is set; returns at once.
    void send_notice(const Notice& notice);
    // Hands the sender a notice of each campaign of a target game in `cards` seen for the first time
    // (see NewCampaigns::first_seen); a record that cannot be written is told in the log.
    void announce_new_campaigns(const nlohmann::ordered_json& cards, bool complete_list);

private:
    SettingsStore& settings_;
    const LogLine log_;
    mutable std::mutex address_mutex_;       // guards webhook_
    std::optional<WebhookAddress> webhook_;  // the address in use
    NewCampaigns new_campaigns_;
    WebhookSender webhook_sender_;  // declared last: it goes first, while the rest is there
};

}  // namespace lumbrake
