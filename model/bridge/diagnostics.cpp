/*
 * Turns facts gathered elsewhere into the plain text of a bug report and the log line about
 * blocked host names. Lookup results travel as HostCheck values: check_hosts fills them on
 * background jobs, and blocked() judges them for both the report and the log line. The report is
 * first written whole, secrets included, and goes through hide_secrets as its last step, so
 * anything added to it must be written before that. Apart from constants built once, the only
 * state shared between threads is the block that check_hosts makes for each call.
 */
#include "model/bridge/diagnostics.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>

#include "model/language/tr.h"
#include "model/settings/settings_table.h"

namespace lumbrake {

namespace {

constexpr std::size_t REPORTED_LOG_LINES = 200;
constexpr std::size_t SHORTEST_SECRET = 8;
const std::string HIDDEN = "[hidden]";

std::string yes_no(bool value, const char* yes, const char* no) { return value ? yes : no; }

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    // The separator goes in only once there is text, so {"a", "b"} with ", " gives "a, b" and an
    // empty list gives empty text.
    for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// What the report shows of one setting.
std::string setting_text(const std::string& key, const nlohmann::ordered_json& value) {
    // Tested before the general case, so the address itself never reaches dump(); a value that is
    // empty or not a string counts as "not set".
    if (key == settings::webhook_url) {
        return value.is_string() && !value.get<std::string>().empty() ? "set" : "not set";
    }
    if (settings::default_of(key).is_null()) return "(not shown)";  // a key the program does not know
    // dump() writes JSON, so a text setting appears in quotes and an empty one shows as "" instead
    // of a blank.
    return value.dump();
}

}  // namespace

const std::vector<std::string>& twitch_hosts() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<std::string> hosts = {
        "www.twitch.tv",       // the site
        "gql.twitch.tv",       // its GraphQL endpoint and the integrity tokens
        "usher.ttvnw.net",     // the video playlists, on the video CDN
        "k.twitchcdn.net",     // the CDN whose cookie the integrity check leans on
        "static.twitchcdn.net",  // the player's scripts (the player CDN)
        "spade.twitch.tv",     // the player's reports, which count the minutes
    };
    return hosts;
}

bool blocking_address(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "0.0.0.0" || address == "::" ||
           address == "::ffff:127.0.0.1" || address == "::ffff:0.0.0.0";
}

bool blocked(const HostCheck& check) {
    // One such address among several is enough; a host without addresses is not blocked, only
    // unresolved.
    return std::any_of(check.addresses.begin(), check.addresses.end(), blocking_address);
}

std::vector<HostCheck> check_hosts(const std::vector<std::string>& hosts, std::shared_ptr<platform::HostLookup> lookup,
                                   const std::function<void(std::function<void()>)>& start_job, double limit_seconds) {
    // Shared with the lookups, which may end long after the caller has stopped waiting.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_cv;
        std::vector<HostCheck> checks;
        std::size_t done = 0;
    };
    auto shared = std::make_shared<Shared>();
    // Every entry exists before the first job starts, so the vector never grows while jobs write
    // to it and index i stays valid.
    for (const auto& host : hosts) shared->checks.push_back({host, {}});
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // The job holds its own copies of the host name and of both pointers, because it may still
        // run after this call has returned and the caller's list is gone.
        start_job([shared, lookup, i, host = hosts[i]] {
            std::vector<std::string> addresses;
            try {
                // Runs without the lock, so slow lookups do not hold each other up; the lock is
                // taken only to store the result.
                addresses = lookup->addresses(host);
            } catch (const std::exception&) {
                // Not resolved: the report says so.
            }
            std::lock_guard lock(shared->mutex);
            shared->checks[i].addresses = std::move(addresses);
            // Counted after a failure too; otherwise one unresolved name would make the caller
            // wait out the whole limit.
            ++shared->done;
            shared->done_cv.notify_all();
        });
    }
    std::unique_lock lock(shared->mutex);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
    // The predicate is checked before sleeping, so an empty list or lookups that have all ended
    // return at once, and a spurious wake-up does not end the wait early.
    shared->done_cv.wait_until(lock, std::chrono::time_point_cast<std::chrono::steady_clock::duration>(end),
                               [&] { return shared->done == hosts.size(); });
    // Copied while the lock is still held: a late job may then change the shared entries, but not
    // the result the caller has.
    return shared->checks;
}

std::string blocked_hosts_line(const std::vector<HostCheck>& checks) {
    std::vector<std::string> names;
    for (const auto& check : checks) {
        if (blocked(check)) names.push_back(check.host);
    }
    // Empty text tells the caller that there is nothing to log.
    if (names.empty()) return {};
    // "、" is the list's separator, which English writes ", ".
    return tr("⚠️ 這些 Twitch 網址被解析為本機位址（可能是擋廣告的 DNS），觀看時數可能不會累積：{1}",
              joined(names, tr("、")));
}

std::vector<std::string> cookie_values(const std::string& cookies) {
    std::vector<std::string> values;
    std::stringstream entries(cookies);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        // Only the first '=' divides name from value, so "a=b=c" gives "b=c"; an entry without one
        // is skipped.
        const auto equals = entry.find('=');
        if (equals == std::string::npos) continue;
        std::string value = entry.substr(equals + 1);
        // For a value of blanks only, find_first_not_of gives npos and everything is erased; the
        // next line then gets npos + 1, which is 0, and erases nothing more.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (!value.empty()) values.push_back(value);
    }
    return values;
}

std::string hide_secrets(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        // Also skips an empty secret, which find() would match at every position. The size is in
        // bytes, so three Chinese characters in UTF-8 count as 9.
        if (secret.size() < SHORTEST_SECRET) continue;
        // The search goes on behind the inserted marker, so a secret that itself occurs in
        // "[hidden]" cannot be replaced again without end.
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + HIDDEN.size())) {
            text.replace(at, secret.size(), HIDDEN);
        }
    }
    // Whatever has a credential's shape, whoever wrote it.
    static const std::regex shapes(
        R"((auth-token\s*[=:]\s*|oauth\s+|authorization\s*[=:]\s*(bearer\s+|oauth\s+)?|bearer\s+|client-integrity\s*[=:]\s*|cookie\s*[=:]\s*)[^\s"',;]+)",
        std::regex::icase);
    // $1 puts back the label that was matched, so "auth-token=xyz" becomes "auth-token=[hidden]"
    // and a reader still sees what stood there.
    text = std::regex_replace(text, shapes, "$1" + HIDDEN);
    static const std::regex webhooks(R"(https?://[^\s"']*webhook[^\s"']*)", std::regex::icase);
    // Here nothing is kept: the whole address goes, up to the next blank or quote, wherever in it
    // "webhook" appears and in whatever case.
    return std::regex_replace(text, webhooks, HIDDEN);
}

std::string diagnostics_report(const DiagnosticsInput& input) {
    const platform::SystemFacts& facts = input.facts;
    std::ostringstream out;
    out << "Lumbrake diagnostics\n"
        << "Version: " << input.version << "\n"
        << "Distribution: " << facts.distribution << "\n"
        << "Session type: " << facts.session_type << " (windows on " << facts.display_backend << ")\n"
        << "Window manager: " << facts.window_manager << "\n"
        << "Tray host: " << yes_no(facts.tray_host, "present", "none") << "\n"
        << "WebKitGTK: " << facts.webkit_version << "\n"
        << "GStreamer: " << facts.gstreamer_version << "\n"
        << "H.264 decoder: " << yes_no(facts.h264_decoder, "installed", "missing") << "\n"
        << "AAC decoder: " << yes_no(facts.aac_decoder, "installed", "missing") << "\n";

    out << "\nTwitch host names:\n";
    // Remembered across the loop so that the explanation is written once below the list, however
    // many hosts are blocked.
    bool any_blocked = false;
    for (const auto& check : input.hosts) {
        out << "  " << check.host << ": ";
        if (check.addresses.empty()) {
            out << "not resolved\n";
            continue;
        }
        out << joined(check.addresses, ", ");
        if (blocked(check)) {
            out << "  <- BLOCKED (loopback or 0.0.0.0)";
            any_blocked = true;
        }
        out << "\n";
    }
    if (any_blocked) {
        out << "  Some names resolve to the loopback or to 0.0.0.0, as ad-blocking DNS answers: Twitch then "
               "stops counting watched minutes without a word.\n";
    }

    out << "\nSettings:\n";
    // Settings that are not a JSON object, such as a null value, leave this section with its
    // heading alone.
    if (input.settings.is_object()) {
        for (const auto& [key, value] : input.settings.items()) out << "  " << key << ": " << setting_text(key, value) << "\n";
    }

    // Comparing first keeps the unsigned subtraction from wrapping: 250 lines start at 50 and show
    // 200, while 30 lines start at 0 and show 30.
    const std::size_t first = input.log.size() > REPORTED_LOG_LINES ? input.log.size() - REPORTED_LOG_LINES : 0;
    out << "\nLog (the last " << input.log.size() - first << " lines):\n";
    for (std::size_t i = first; i < input.log.size(); ++i) out << input.log[i] << "\n";
    // Done on the finished text, so the machine's facts, settings and log lines are all covered by
    // the same pass.
    return hide_secrets(out.str(), input.secrets);
}

}  // namespace lumbrake
