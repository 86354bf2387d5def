#include "tests/e2e/twitch_standin.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

namespace {

const std::filesystem::path kE2eDir = std::filesystem::path(LUMBRAKE_SOURCE_DIR) / "tests" / "e2e";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string html_escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// A JSON string literal that can stand inside a <script> element.
std::string script_literal(const std::string& text) {
    return replace_all(nlohmann::json(text).dump(), "</", "<\\/");
}

std::string page(const std::string& name) { return read_file(kE2eDir / "pages" / name); }

// The game named in a streams query: the GraphQL string value after `game(name: `.
std::string game_in_query(const std::string& query) {
    const std::string opening = "game(name: \"";
    const auto start = query.find(opening);
    if (start == std::string::npos) return "";
    std::string name;
    for (std::size_t i = start + opening.size(); i < query.size(); ++i) {
        const char c = query[i];
        if (c == '"') return name;
        if (c == '\\' && i + 1 < query.size()) {
            const char next = query[++i];
            if (next == 'u' && i + 4 < query.size()) {
                name += static_cast<char>(std::stoi(query.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else {
                name += next;
            }
        } else {
            name += c;
        }
    }
    return name;
}

// A small square picture with the first letter of the name, coloured after the name.
std::string drop_picture(const std::string& name) {
    unsigned hash = 2166136261U;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    const unsigned hue = hash % 360U;
    const std::string letter = name.empty() ? "?" : std::string(1, static_cast<char>(std::toupper(name[0])));
    return "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96' viewBox='0 0 96 96'>"
           "<rect x='4' y='4' width='88' height='88' rx='18' fill='hsl(" + std::to_string(hue) + ",55%,42%)'/>"
           "<circle cx='48' cy='40' r='22' fill='hsl(" + std::to_string((hue + 40) % 360) + ",70%,70%)'/>"
           "<text x='48' y='50' font-family='sans-serif' font-size='28' font-weight='700' text-anchor='middle' "
           "fill='#1b1b1f'>" + letter + "</text>"
           "<rect x='18' y='70' width='60' height='8' rx='4' fill='#ffffff' opacity='0.7'/></svg>";
}

}  // namespace

const char* to_string(GqlMode mode) {
    switch (mode) {
        case GqlMode::normal: return "normal";
        case GqlMode::stall: return "stall";
        case GqlMode::server_error: return "server_error";
        case GqlMode::garbage: return "garbage";
    }
    return "?";
}

TwitchStandin::TwitchStandin(const std::string& scenario_name, std::chrono::seconds lifetime) {
    const std::string text = read_file(kE2eDir / "scenarios" / (scenario_name + ".json"));
    scenario_ = nlohmann::json::parse(replace_all(text, "{{base}}", server_.base_url()));
    token_ = scenario_.at("token").get<std::string>();

    server_.set_gql_handler([this](const ReceivedRequest& request) { return answer_gql(request); });
    server_.set_get_handler([this](const ReceivedRequest& request) { return answer_page(request); });

    lifetime_guard_ = std::thread([this, lifetime] {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, lifetime, [this] { return stopping_; })) {
            lock.unlock();
            server_.stop();  // left running too long: the test that made it is long over
        }
    });
}

TwitchStandin::~TwitchStandin() { stop(); }

void TwitchStandin::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (lifetime_guard_.joinable()) lifetime_guard_.join();
    server_.stop();
}

void TwitchStandin::set_mode(GqlMode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

GqlMode TwitchStandin::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

void TwitchStandin::set_stall(std::chrono::milliseconds hold) {
    std::lock_guard lock(mutex_);
    stall_ = hold;
}

void TwitchStandin::record(StandinRequest entry) {
    {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(entry));
    }
    changed_.notify_all();
}

std::vector<StandinRequest> TwitchStandin::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<StandinRequest> TwitchStandin::gql_requests() const {
    std::vector<StandinRequest> gql;
    for (auto& entry : requests()) {
        if (entry.kind != "page") gql.push_back(entry);
    }
    return gql;
}

std::optional<StandinRequest> TwitchStandin::wait_for(const std::function<bool(const StandinRequest&)>& match,
                                                      std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::optional<StandinRequest> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& entry : log_) {
            if (match(entry)) {
                found = entry;
                return true;
            }
        }
        return stopping_;
    });
    return found;
}

std::optional<StandinRequest> TwitchStandin::wait_for_path(const std::string& path,
                                                           std::chrono::milliseconds timeout) const {
    return wait_for([&](const StandinRequest& entry) { return entry.request.path == path; }, timeout);
}

bool TwitchStandin::received_path(const std::string& path) const {
    return wait_for_path(path, std::chrono::milliseconds(0)).has_value();
}

std::vector<TwitchStandin::Playback> TwitchStandin::playback() const {
    std::vector<Playback> pages;
    for (const auto& entry : requests()) {
        // /events/<login>/playback/<page>/<advanced>/<playing>/<pauses>/<stall>
        std::vector<std::string> parts;
        std::string rest = entry.request.path;
        for (std::size_t at = rest.find('/'); at != std::string::npos; at = rest.find('/')) {
            rest = rest.substr(at + 1);
            parts.push_back(rest.substr(0, rest.find('/')));
        }
        if (parts.size() != 8 || parts[0] != "events" || parts[2] != "playback") continue;
        Playback report;
        try {
            report = {parts[1], parts[3], std::stod(parts[4]) / 1000, std::stod(parts[5]) / 1000,
                      std::stoi(parts[6]), std::stod(parts[7]) / 1000};
        } catch (const std::exception&) {
            continue;
        }
        auto same = std::find_if(pages.begin(), pages.end(), [&](const Playback& p) { return p.page == report.page; });
        if (same == pages.end()) {
            pages.push_back(report);
        } else {
            *same = report;
        }
    }
    return pages;
}

Reply TwitchStandin::answer_gql(const ReceivedRequest& request) {
    StandinRequest entry{std::chrono::steady_clock::now(), request, "gql-other", "", GqlMode::normal};
    std::string query;
    try {
        query = nlohmann::json::parse(request.body).at("query").get<std::string>();
    } catch (const std::exception&) {
        // logged as "gql-other"; answered below like any unknown query
    }
    if (query.find("dropCampaignsInProgress") != std::string::npos) {
        entry.kind = "inventory";
    } else if (query.find("streams") != std::string::npos) {
        entry.kind = "streams";
        entry.game = game_in_query(query);
    }
    std::chrono::milliseconds stall{0};
    {
        std::lock_guard lock(mutex_);
        entry.mode = mode_;
        stall = stall_;
    }
    record(entry);

    switch (entry.mode) {
        case GqlMode::server_error: return Reply{500, R"({"error":"Internal Server Error","status":500})"};
        case GqlMode::garbage: return Reply{200, "<html><body>upstream busy", "application/json"};
        case GqlMode::stall:
        case GqlMode::normal: break;
    }

    nlohmann::json answer;
    if (entry.kind == "inventory") {
        // A viewer who is not signed in has no user.
        answer = request.header("Authorization") == "OAuth " + token_ ? scenario_.at("inventory")
                                                                        : nlohmann::json{{"data", {{"currentUser", nullptr}}}};
    } else if (entry.kind == "streams") {
        const auto& streams = scenario_.at("streams");
        answer = streams.contains(entry.game) ? streams.at(entry.game) : nlohmann::json{{"data", {{"game", nullptr}}}};
    } else {
        answer = {{"errors", {{{"message", "unknown query"}}}}};
    }
    Reply reply{200, answer.dump()};
    if (entry.mode == GqlMode::stall) reply.delay = stall;
    return reply;
}

Reply TwitchStandin::answer_page(const ReceivedRequest& request) {
    record({std::chrono::steady_clock::now(), request, "page", "", GqlMode::normal});
    const std::string& path = request.path;
    const std::string html = "text/html; charset=utf-8";

    if (path == "/login") return Reply{200, replace_all(page("login.html"), "{{token_json}}", script_literal(token_)), html};
    if (path.rfind("/img/", 0) == 0) return Reply{200, drop_picture(path.substr(5)), "image/svg+xml"};
    if (path.rfind("/events/", 0) == 0) return Reply{204, "", "text/plain"};
    if (auto stream = stream_.answer(path)) return *stream;

    const std::string login = path.size() > 1 ? path.substr(1) : "";
    for (const auto& channel : scenario_.at("channels")) {
        if (channel.at("login") != login) continue;
        std::string text = page("channel.html");
        text = replace_all(text, "{{login_json}}", script_literal(login));
        text = replace_all(text, "{{login}}", html_escaped(login));
        text = replace_all(text, "{{initial}}", html_escaped(login.substr(0, 1)));
        text = replace_all(text, "{{title}}", html_escaped(channel.at("title").get<std::string>()));
        text = replace_all(text, "{{game}}", html_escaped(channel.at("game").get<std::string>()));
        text = replace_all(text, "{{mature_gate}}", channel.value("mature_gate", false) ? "true" : "false");
        text = replace_all(text, "{{claim_after_ms}}", std::to_string(channel.value("claim_after_ms", -1)));
        text = replace_all(text, "{{bonus_after_ms}}", std::to_string(channel.value("bonus_after_ms", -1)));
        text = replace_all(text, "{{player_script}}", HlsLiveStream::player_script("video"));
        return Reply{200, text, html};
    }
    return Reply{404, page("not_found.html"), html};
}

}  // namespace lumbrake::testing
