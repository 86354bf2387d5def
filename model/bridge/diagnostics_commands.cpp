#include "model/bridge/diagnostics_commands.h"

#include <exception>
#include <stdexcept>

#include "model/language/tr.h"
#include "model/settings/settings_table.h"
#include "model/worker/twitch/page_cookies.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

// How long the host names may take to resolve: a machine without a network may wait seconds for
// each, and nobody waits longer for a report.
constexpr double LOOKUP_LIMIT_SECONDS = 5;

// What the machine says of itself (its release file, the window manager's name) need not be UTF-8.
platform::SystemFacts valid_facts(platform::SystemFacts facts) {
    for (std::string* text : {&facts.distribution, &facts.session_type, &facts.display_backend, &facts.window_manager,
                              &facts.webkit_version, &facts.gstreamer_version}) {
        *text = platform::valid_utf8(*text);
    }
    return facts;
}

}  // namespace

DiagnosticsCommands::DiagnosticsCommands(Parts parts, const SettingsStore& settings, PanelState& panel)
    : parts_(std::move(parts)), settings_(settings), panel_(panel) {}

std::vector<HostCheck> DiagnosticsCommands::check_twitch_hosts() {
    if (!parts_.host_lookup || !parts_.start_timer) {
        std::vector<HostCheck> unknown;
        for (const auto& host : twitch_hosts()) unknown.push_back({host, {}});
        return unknown;
    }
    const auto start_timer = parts_.start_timer;
    return check_hosts(
        twitch_hosts(), parts_.host_lookup, [start_timer](std::function<void()> job) { start_timer(0, std::move(job)); },
        LOOKUP_LIMIT_SECONDS);
}

void DiagnosticsCommands::warn_of_blocked_hosts() {
    const std::string line = blocked_hosts_line(check_twitch_hosts());
    if (!line.empty()) panel_.add_log(line);
}

std::string DiagnosticsCommands::diagnostics() {
    DiagnosticsInput input;
    input.version = LUMBRAKE_VERSION;
    if (parts_.system_facts) {
        input.facts = valid_facts(parts_.system_facts->gather());
    } else {
        input.facts = {"unknown", "unknown", "unknown", "unknown", false, "unknown", "unknown", false, false};
    }
    input.hosts = check_twitch_hosts();
    input.settings = settings_.parameters();
    input.log = panel_.get_logs();

    // The webhook address, and every value of the sign-in page's cookies, are kept out of the report
    // wherever they turn up.
    const auto webhook = input.settings.find(settings::webhook_url);
    if (webhook != input.settings.end() && webhook->is_string()) input.secrets.push_back(webhook->get<std::string>());
    if (const auto worker_window = parts_.worker_window ? parts_.worker_window() : nullptr) {
        try {
            for (auto& value : cookie_values(read_cookie_text(*worker_window, parts_.endpoints))) {
                input.secrets.push_back(std::move(value));
            }
        } catch (const std::exception&) {
            // Not on the site, or the page does not answer: the credential shapes are still hidden.
        }
    }
    return diagnostics_report(input);
}

void DiagnosticsCommands::copy_diagnostics() {
    try {
        if (!parts_.clipboard) throw std::runtime_error(tr("沒有剪貼簿"));
        parts_.clipboard->put_text(diagnostics());
        panel_.add_log(tr("📋 已將診斷資訊複製到剪貼簿"));
    } catch (const std::exception& error) {
        panel_.add_log(tr("⚠️ 無法複製診斷資訊：{1}", platform::valid_utf8(error.what())));
    }
}

}  // namespace lumbrake
