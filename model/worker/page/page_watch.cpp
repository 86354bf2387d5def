#include "model/worker/page/page_watch.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

#include "model/json/json_text.h"
#include "platform/bounded_json.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

constexpr std::size_t LONGEST_NAME = 64;
constexpr std::size_t LONGEST_VALUE = 8192;

// Set by the worker itself, or never set by a page's script.
const std::set<std::string> NOT_TAKEN = {
    "authorization", "content-type", "content-length", "user-agent", "host", "cookie", "cookie2",
    "origin", "referer", "connection", "keep-alive", "transfer-encoding", "te", "trailer", "upgrade",
    "expect", "accept-encoding", "proxy-authorization", "via", "date", "dnt"};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool sendable_name(const std::string& name) {
    if (name.empty() || name.size() > LONGEST_NAME) return false;
    const bool plain = std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '_';
    });
    return plain && NOT_TAKEN.count(lowered(name)) == 0 && lowered(name).rfind("sec-", 0) != 0 &&
           lowered(name).rfind("proxy-", 0) != 0;
}

bool sendable_value(const std::string& value) {
    if (value.size() > LONGEST_VALUE) return false;
    return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string text_member(const nlohmann::json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

std::string origin_of(const std::string& url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return url;
    const auto path = url.find_first_of("/?#", scheme_end + 3);
    return path == std::string::npos ? url : url.substr(0, path);
}

std::string page_watch_start_script(const Endpoints& endpoints) {
    const std::string endpoint = endpoints.gql_url.substr(0, endpoints.gql_url.find_first_of("?#"));
    return "(function (SITE, GQL) {\n" + worker::PAGE_WATCH_SCRIPT + "\n})(" +
           json_string_literal(origin_of(endpoints.site_root)) + ", " + json_string_literal(endpoint) + ");\n";
}

std::optional<PageState> read_page_state(platform::WebWindow& window, const Endpoints& endpoints) {
    const std::string script =
        "(function () { try { if (location.origin !== " + json_string_literal(origin_of(endpoints.site_root)) +
        ") return null; var watch = window[Symbol.for('lumbrake.pageWatch')];"
        " return watch ? JSON.stringify(watch()) : null; } catch (error) { return null; } })();";
    // The watch's value comes as JSON text: read a few times a minute for days, an object would be
    // built anew, property by property, in the engine's script heap of this process each time.
    const auto value = window.run_script(script);
    if (!value || !value->is_string()) return std::nullopt;
    try {
        return page_state_from(platform::parse_bounded_json<nlohmann::json>(value->get<std::string>()));
    } catch (const std::exception&) {
        return std::nullopt;  // not a watch's value
    }
}

std::optional<PageState> page_state_from(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto load = value.find("load");
    if (load == value.end() || !load->is_string()) return std::nullopt;
    PageState state;
    state.load = load->get<std::string>();
    state.path = text_member(value, "path");
    if (const auto requests = value.find("requests"); requests != value.end() && requests->is_number()) {
        state.requests = requests->get<long>();
    }
    if (const auto stopped = value.find("stoppedSeconds"); stopped != value.end() && stopped->is_number()) {
        state.stopped_seconds = stopped->get<double>();
    }
    if (const auto advanced = value.find("advancedSeconds"); advanced != value.end() && advanced->is_number()) {
        state.advanced_seconds = advanced->get<double>();
    }
    const auto headers = value.find("identity");
    if (headers != value.end() && headers->is_object()) {
        PageIdentity identity;
        for (const auto& [name, header_value] : headers->items()) {
            if (!header_value.is_string()) continue;
            const std::string text = header_value.get<std::string>();
            if (sendable_name(name) && sendable_value(text)) identity.headers.emplace_back(name, text);
        }
        const std::string agent = text_member(value, "userAgent");
        if (sendable_value(agent)) identity.user_agent = agent;
        if (!identity.headers.empty()) state.identity = std::move(identity);
    }
    return state;
}

bool shows_page_of(const PageState& state, const std::string& login) {
    std::string expected = "/";
    expected += platform::uri_escape_segment(login);
    expected = platform::utf8_lower(expected);
    return platform::utf8_lower(without_trailing_slashes(state.path)) == expected;
}

HttpHeaders with_identity(HttpHeaders headers, const PageIdentity& identity) {
    auto set = [&headers](const std::string& name, const std::string& value) {
        const auto same = std::find_if(headers.begin(), headers.end(),
                                       [&](const auto& header) { return lowered(header.first) == lowered(name); });
        if (same != headers.end()) {
            same->second = value;
        } else {
            headers.emplace_back(name, value);
        }
    };
    for (const auto& [name, value] : identity.headers) set(name, value);
    if (!identity.user_agent.empty()) set("User-Agent", identity.user_agent);
    return headers;
}

}  // namespace lumbrake
