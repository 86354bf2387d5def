#include "model/webhook/webhook_message.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumbrake {

namespace {

// Discord refuses longer texts: 256 characters in an embed's title, 4096 in its description, 2000 in
// the content.
constexpr std::size_t TITLE_LIMIT = 256;
constexpr std::size_t DESCRIPTION_LIMIT = 4096;
constexpr std::size_t CONTENT_LIMIT = 2000;

// At most `limit` characters (code points) of UTF-8 `text`, "…" closing a text that was cut.
std::string cut_to(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (++characters == limit) {
            std::size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            if (end == text.size()) return std::string(text);
            return std::string(text.substr(0, i)) + "…";
        }
    }
    return std::string(text);
}

std::string header_value(std::string_view text) {
    std::string value;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) continue;
        value += c;
    }
    return value;
}

std::string discord_body(const Notice& notice) {
    nlohmann::json embed = {{"title", cut_to(notice.title, TITLE_LIMIT)},
                            {"description", cut_to(notice.body, DESCRIPTION_LIMIT)}};
    if (!notice.image.empty()) embed["thumbnail"] = {{"url", notice.image}};
    const nlohmann::json body = {{"content", cut_to(notice.title, CONTENT_LIMIT)},
                                 {"embeds", nlohmann::json::array({embed})},
                                 {"allowed_mentions", {{"parse", nlohmann::json::array()}}}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

platform::HttpRequest webhook_request(const WebhookAddress& address, const Notice& notice) {
    platform::HttpRequest request;
    request.url = address.url;
    request.timeout = std::chrono::seconds(10);
    request.total_limit = std::chrono::seconds(10);
    if (takes_discord_form(address)) {
        request.headers = {{"Content-Type", "application/json"}};
        request.body = discord_body(notice);
        return request;
    }
    request.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Title", header_value(notice.title)}};
    if (!notice.image.empty()) request.headers.emplace_back("Attach", header_value(notice.image));
    request.body = notice.body;
    return request;
}

}  // namespace lumbrake
