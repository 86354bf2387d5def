#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>

#include "model/json/json_text.h"
#include "model/language/tr.h"
#include "model/worker/twitch/auth_token.h"
#include "model/worker/twitch/gql_client.h"
#include "model/worker/twitch/page_cookies.h"
#include "model/worker/twitch/refusals.h"
#include "platform/bounded_json.h"
#include "platform/text.h"

namespace lumbrake {

const std::string CLIENT_ID = "kimne78kx3ncx6brgo4mv6wki5h1ko";

namespace {

const std::string USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
constexpr const char* REQUEST_FAILED = N_("⚠️ fetch_gql 請求錯誤: {1}");
constexpr std::chrono::seconds REQUEST_TIMEOUT{10};
// Twitch's answer to a token that it does not (or no longer) take.
constexpr int HTTP_UNAUTHORIZED = 401;
constexpr const char* PARTIAL_ERROR = N_("⚠️ Twitch 的回答有部分錯誤，其餘資料照常讀取：{1}");

// How long the worker waits after the start or a sign-in for the page's identity, and how often the
// page is looked at meanwhile.
constexpr double IDENTITY_WAIT = 15;
constexpr double IDENTITY_POLL = 0.5;
// After Twitch refused a request of the program's own that carried the page's identity, requests go
// out from inside the page for this long; then the program's own way is tried again.
constexpr double FROM_PAGE_FOR = 600;
// How long a page loaded again is given to make its first request, and how often it is looked at.
constexpr double RENEW_WAIT = 30;
constexpr double RENEW_POLL = 1;

nlohmann::ordered_json parse_reply(const std::string& reply) {
    if (!platform::is_valid_utf8(reply)) throw std::runtime_error("the reply is not valid UTF-8 text");
    return platform::parse_bounded_json<nlohmann::ordered_json>(reply);
}

// The body of an async function that sends the request with the page's own fetch and gives back
// {status, body}, from a page on `site_origin` only: the request carries the sign-in. The page's
// requests name their body plain text, as the site's own do.
std::string page_fetch_body(const std::string& site_origin, const std::string& url, const HttpHeaders& headers,
                            const std::string& body) {
    nlohmann::ordered_json sent = nlohmann::ordered_json::object();
    for (const auto& [name, value] : headers) {
        const std::string lowered = platform::utf8_lower(name);
        if (lowered == "user-agent") continue;  // the page's own agent goes with it anyway
        sent[name] = lowered == "content-type" ? "text/plain;charset=UTF-8" : value;
    }
    return "if (location.origin !== " + json_string_literal(site_origin) +
           ") throw new Error('the worker window is not on ' + " + json_string_literal(site_origin) + ");\n"
           "const controller = new AbortController();\n"
           "const timer = setTimeout(function () { controller.abort(); }, " +
           std::to_string(REQUEST_TIMEOUT.count() * 1000) +
           ");\n"
           "try {\n"
           "  const response = await fetch(" + json_string_literal(url) + ", {method: 'POST', headers: " +
           dumps_ascii(sent) + ", body: " + json_string_literal(body) +
           ", credentials: 'omit', signal: controller.signal});\n"
           "  return {status: response.status, body: await response.text()};\n"
           "} finally {\n"
           "  clearTimeout(timer);\n"
           "}\n";
}

}  // namespace

GqlClient::GqlClient(Parts parts) : parts_(std::move(parts)) {}

std::optional<nlohmann::ordered_json> GqlClient::fetch(const std::string& query) {
    last_unauthorized_ = false;
    const auto window = parts_.window.window();
    if (!window) return std::nullopt;
    try {
        // Every account's requests keep one pace; this one goes out in its turn, and the account's
        // next waits until it is answered.
        std::optional<GqlPace::Turn> turn;
        if (parts_.pace) turn.emplace(parts_.pace->take_turn(parts_.account));
        // The token is read afresh from the page at every call and goes nowhere but this header.
        const std::string token = token_from_cookies(read_cookie_text(*window, parts_.endpoints));
        // Only a hash is kept, to know a token that Twitch has stopped taking when it comes back.
        sent_token_hash_ = std::hash<std::string>{}(token);

        HttpHeaders headers = {{"Client-ID", CLIENT_ID}, {"Content-Type", "application/json"}, {"User-Agent", USER_AGENT}};
        if (!token.empty()) headers.emplace_back("Authorization", "OAuth " + token);
        const std::string body = dumps_ascii(nlohmann::ordered_json{{"query", query}});

        const std::optional<PageIdentity> identity = page_identity();
        if (!identity) return post(headers, body);
        headers = with_identity(std::move(headers), *identity);

        const double now = parts_.clock->monotonic();
        if (!from_page_since_ || now - *from_page_since_ >= FROM_PAGE_FOR) {
            from_page_since_.reset();
            nlohmann::ordered_json reply = post(headers, body);
            const auto refusal = refusal_message(reply);
            if (!refusal || !is_integrity_refusal(*refusal)) return reply;
            // Refused although it carried the page's identity: the next try is one of the page's own.
            from_page_since_ = now;
        }
        return post_from_page(*window, headers, body);
    } catch (const platform::HttpError& error) {
        // A library's message, which may quote the answer's bytes: made valid text where it enters.
        parts_.log(tr(REQUEST_FAILED, platform::valid_utf8(error.what())));
        if (error.status() == HTTP_UNAUTHORIZED) {
            last_unauthorized_ = true;
            mark_sign_in_lost();
        }
        return std::nullopt;
    } catch (const std::exception& error) {
        parts_.log(tr(REQUEST_FAILED, platform::valid_utf8(error.what())));
        return std::nullopt;
    }
}

std::optional<std::string> GqlClient::refused(const nlohmann::ordered_json& reply, const AnswerPath& path) {
    const AnswerErrors errors = errors_of(reply, path);
    const double now = parts_.clock->monotonic();
    if (errors.refusal && refusal_log_.should_log(*errors.refusal, now)) {
        parts_.log(errors.refusal->empty() ? tr("⚠️ Twitch 拒絕了請求：（沒有說明）")
                                           : tr("⚠️ Twitch 拒絕了請求：{1}", *errors.refusal));
    }
    // Told apart from a refusal by the source text, whatever the language of the line.
    if (errors.partial && refusal_log_.should_log(fill_placeholders(PARTIAL_ERROR, {*errors.partial}), now)) {
        parts_.log(tr(PARTIAL_ERROR, *errors.partial));
    }
    return errors.refusal;
}

std::optional<nlohmann::ordered_json> GqlClient::ask(const std::string& query, const AnswerPath& path, bool renew) {
    std::optional<nlohmann::ordered_json> reply = fetch(query);
    if (!reply) return std::nullopt;
    const auto refusal = refused(*reply, path);
    if (!refusal) return reply;
    if (!renew || !is_integrity_refusal(*refusal)) return std::nullopt;
    // The page mints a fresh token when it is loaded again; the question is asked once more when the
    // page has made its next request with it.
    reply = renew_page_identity() ? fetch(query) : std::nullopt;
    if (!reply || refused(*reply, path)) return std::nullopt;
    return reply;
}

nlohmann::ordered_json GqlClient::post(const HttpHeaders& headers, const std::string& body) {
    platform::HttpRequest request;
    request.url = parts_.endpoints.gql_url;
    request.headers = headers;
    request.body = body;
    request.timeout = REQUEST_TIMEOUT;
    return parse_reply(parts_.http->post(request));
}

nlohmann::ordered_json GqlClient::post_from_page(platform::WebWindow& window, const HttpHeaders& headers,
                                                 const std::string& body) {
    // In a script world of the program's own: the page's wrappers of fetch never see the request, so
    // it is never taken for the page's own.
    const auto answer = window.run_isolated_async_script(
        page_fetch_body(origin_of(parts_.endpoints.site_root), parts_.endpoints.gql_url, headers, body));
    if (!answer || !answer->is_object() || !answer->contains("status") || !(*answer)["status"].is_number_integer() ||
        !answer->contains("body") || !(*answer)["body"].is_string()) {
        throw std::runtime_error("the page gave no answer to its request");
    }
    const int status = (*answer)["status"].get<int>();
    if (status >= 400) throw platform::HttpError("the page's request was answered " + std::to_string(status), status);
    return parse_reply((*answer)["body"].get<std::string>());
}

std::optional<PageIdentity> GqlClient::page_identity() {
    const std::optional<PageState> state = parts_.window.page_state();
    if (state && state->identity) identity_ = state->identity;
    return identity_;
}

void GqlClient::await_page_identity() {
    identity_.reset();
    from_page_since_.reset();
    const auto window = parts_.window.window();
    if (!window) return;
    std::optional<PageState> state = parts_.window.page_state();
    // Only the site's page that has not made its first request yet is waited for.
    for (double waited = 0; state && !state->identity && waited < IDENTITY_WAIT && parts_.running();
         waited += IDENTITY_POLL) {
        parts_.clock->sleep(IDENTITY_POLL);
        const std::optional<PageState> next = parts_.window.page_state();
        if (next) state = next;
    }
    if (state && state->identity) identity_ = state->identity;
}

bool GqlClient::renew_page_identity() {
    const auto window = parts_.window.window();
    if (!window) return false;
    const std::optional<PageState> before = parts_.window.page_state();
    try {
        parts_.reload_page();
    } catch (const std::exception&) {
        // The window cannot load now: the next drop check asks again.
        return false;
    }
    for (double waited = 0; waited < RENEW_WAIT && parts_.running(); waited += RENEW_POLL) {
        parts_.clock->sleep(RENEW_POLL);
        const std::optional<PageState> state = parts_.window.page_state();
        if (!state || !state->identity || (before && state->load == before->load)) continue;
        identity_ = state->identity;
        return true;
    }
    return false;
}

void GqlClient::mark_sign_in_lost() {
    lost_token_hash_ = sent_token_hash_.load();
    sign_in_lost_ = true;
}

void GqlClient::signed_in_anew() {
    sign_in_lost_ = false;
    null_user_.user_seen();
}

void GqlClient::null_user(double now) {
    if (null_user_.null_user(now)) mark_sign_in_lost();
}

}  // namespace lumbrake
