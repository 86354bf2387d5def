#include <exception>

#include "model/bridge/api.h"
#include "model/bridge/diagnostics.h"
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

std::vector<HostCheck> Api::check_twitch_hosts() {
    if (!context_.host_lookup || !context_.worker.start_timer) {
        std::vector<HostCheck> unknown;
        for (const auto& host : twitch_hosts()) unknown.push_back({host, {}});
        return unknown;
    }
    const auto start_timer = context_.worker.start_timer;
    return check_hosts(
        twitch_hosts(), context_.host_lookup, [start_timer](std::function<void()> job) { start_timer(0, std::move(job)); },
        LOOKUP_LIMIT_SECONDS);
}

void Api::warn_of_blocked_hosts() {
    const std::string line = blocked_hosts_line(check_twitch_hosts());
    if (!line.empty()) add_log(line);
}

std::string Api::diagnostics() {
    DiagnosticsInput input;
    input.version = LUMBRAKE_VERSION;
    if (context_.system_facts) {
        input.facts = valid_facts(context_.system_facts->gather());
    } else {
        input.facts = {"unknown", "unknown", "unknown", "unknown", false, "unknown", "unknown", false, false};
    }
    input.hosts = check_twitch_hosts();
    {
        std::lock_guard saving(settings_mutex_);
        input.settings = PP.parameters;
    }
    input.log = get_logs();

    // The webhook address, and every value of the sign-in page's cookies, are kept out of the report
    // wherever they turn up.
    const auto webhook = input.settings.find(settings::webhook_url);
    if (webhook != input.settings.end() && webhook->is_string()) input.secrets.push_back(webhook->get<std::string>());
    if (const auto worker_window = _browser_th->worker_window()) {
        try {
            for (auto& value : cookie_values(read_cookie_text(*worker_window, context_.worker.endpoints))) {
                input.secrets.push_back(std::move(value));
            }
        } catch (const std::exception&) {
            // Not on the site, or the page does not answer: the credential shapes are still hidden.
        }
    }
    return diagnostics_report(input);
}

void Api::copy_diagnostics() {
    try {
        if (!context_.clipboard) throw std::runtime_error("沒有剪貼簿");
        context_.clipboard->put_text(diagnostics());
        add_log("📋 已將診斷資訊複製到剪貼簿");
    } catch (const std::exception& error) {
        add_log("⚠️ 無法複製診斷資訊：" + platform::valid_utf8(error.what()));
    }
}

}  // namespace lumbrake
