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

// The text of the GraphQL string value that follows `opening` (which ends with its quotation mark).
std::string string_argument(const std::string& query, const std::string& opening) {
    const auto start = query.find(opening);
    if (start == std::string::npos) return "";
    std::string value;
    for (std::size_t i = start + opening.size(); i < query.size(); ++i) {
        const char c = query[i];
        if (c == '"') return value;
        if (c == '\\' && i + 1 < query.size()) {
            const char next = query[++i];
            if (next == 'u' && i + 4 < query.size()) {
                value += static_cast<char>(std::stoi(query.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else {
                value += next;
            }
        } else {
            value += c;
        }
    }
    return value;
}

// The login of a stream entry, or "" when the entry does not say it plainly.
std::string login_of(const nlohmann::json& edge) {
    if (!edge.is_object() || !edge.contains("node") || !edge["node"].is_object()) return "";
    const auto& node = edge["node"];
    if (!node.contains("broadcaster") || !node["broadcaster"].is_object()) return "";
    const auto& login = node["broadcaster"].value("login", nlohmann::json());
    return login.is_string() ? login.get<std::string>() : "";
}

// The edges of a streams answer, or nullptr when it has none.
nlohmann::json* edges_of(nlohmann::json& answer) {
    const nlohmann::json::json_pointer path("/data/game/streams/edges");
    if (!answer.contains(path) || !answer[path].is_array()) return nullptr;
    return &answer[path];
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
    scenario_.emplace("channels", nlohmann::json::array());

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

std::string TwitchStandin::token() const {
    std::lock_guard lock(mutex_);
    return token_;
}

void TwitchStandin::sign_out() {
    std::lock_guard lock(mutex_);
    sign_out_locked();
}

void TwitchStandin::sign_out_locked() {
    ++sign_outs_;
    token_ = scenario_.at("token").get<std::string>() + "Renewed" + std::to_string(sign_outs_);
}

void TwitchStandin::set_offline(const std::string& login) {
    std::lock_guard lock(mutex_);
    channels_[login].live = false;
}

void TwitchStandin::set_game(const std::string& login, const std::string& game) {
    std::lock_guard lock(mutex_);
    channels_[login].game = game;
}

const nlohmann::json* TwitchStandin::scenario_channel(const std::string& login) const {
    for (const auto& channel : scenario_.at("channels")) {
        if (channel.at("login") == login) return &channel;
    }
    return nullptr;
}

std::optional<TwitchStandin::ChannelNow> TwitchStandin::channel_now(const std::string& login, SteadyTime now) const {
    const nlohmann::json* channel = scenario_channel(login);
    if (channel == nullptr) return std::nullopt;
    ChannelNow state{true, channel->at("game").get<std::string>()};
    const auto found = channels_.find(login);
    const ChannelState* set = found == channels_.end() ? nullptr : &found->second;
    const auto passed = [&](const char* key) {
        if (set == nullptr || !set->first_load || !channel->contains(key)) return false;
        return now - *set->first_load >= std::chrono::duration<double>(channel->at(key).get<double>());
    };
    if (passed("offline_after_s")) state.live = false;
    if (passed("next_game_after_s")) state.game = channel->at("next_game").get<std::string>();
    if (set != nullptr && set->live) state.live = *set->live;
    if (set != nullptr && set->game) state.game = *set->game;
    return state;
}

nlohmann::json TwitchStandin::streams_answer(const std::string& game) {
    const auto& streams = scenario_.at("streams");
    if (!streams.contains(game)) return nlohmann::json{{"data", {{"game", nullptr}}}};
    nlohmann::json answer = streams.at(game);
    // The directory lists only who is live on the game now.
    if (nlohmann::json* edges = edges_of(answer)) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        nlohmann::json kept = nlohmann::json::array();
        for (auto& edge : *edges) {
            const auto state = channel_now(login_of(edge), now);
            if (!state || (state->live && state->game == game)) kept.push_back(std::move(edge));
        }
        *edges = std::move(kept);
    }
    return answer;
}

nlohmann::json TwitchStandin::status_answer(const std::string& login) {
    const auto stream_on = [&](const std::string& type, const std::string& game) {
        return nlohmann::json{{"id", "s-" + login}, {"type", type}, {"game", {{"name", game}}}};
    };
    const auto user_with = [&](nlohmann::json stream) {
        return nlohmann::json{{"data", {{"user", {{"id", "u-" + login}, {"stream", std::move(stream)}}}}}};
    };
    {
        std::lock_guard lock(mutex_);
        if (const auto state = channel_now(login, std::chrono::steady_clock::now())) {
            return user_with(state->live ? stream_on("live", state->game) : nlohmann::json());
        }
    }
    // A login that only appears in a streams answer streams what that answer says.
    for (const auto& [game, answer] : scenario_.at("streams").items()) {
        nlohmann::json copy = answer;
        const nlohmann::json* edges = edges_of(copy);
        if (edges == nullptr) continue;
        for (const auto& edge : *edges) {
            if (login_of(edge) != login) continue;
            const auto& type = edge["node"].value("type", nlohmann::json());
            return user_with(type.is_string() ? stream_on(type.get<std::string>(), game) : nlohmann::json());
        }
    }
    return nlohmann::json{{"data", {{"user", nullptr}}}};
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
        entry.game = string_argument(query, "game(name: \"");
    } else if (query.find("user(login:") != std::string::npos) {
        entry.kind = "status";
        entry.game = string_argument(query, "user(login: \"");
    }
    std::chrono::milliseconds stall{0};
    const std::string authorization = request.header("Authorization");
    bool signed_in = false;
    {
        std::lock_guard lock(mutex_);
        entry.mode = mode_;
        stall = stall_;
        const auto now = std::chrono::steady_clock::now();
        const auto sign_out_after = scenario_.value("sign_out_after_s", -1.0);
        if (sign_out_after >= 0 && sign_outs_ == 0 && first_signed_request_ &&
            now - *first_signed_request_ >= std::chrono::duration<double>(sign_out_after)) {
            sign_out_locked();
        }
        signed_in = authorization == "OAuth " + token_;
        if (signed_in && !first_signed_request_) first_signed_request_ = now;
    }
    record(entry);

    switch (entry.mode) {
        case GqlMode::server_error: return Reply{500, R"({"error":"Internal Server Error","status":500})"};
        case GqlMode::garbage: return Reply{200, "<html><body>upstream busy", "application/json"};
        case GqlMode::stall:
        case GqlMode::normal: break;
    }
    if (!authorization.empty() && !signed_in) {
        return Reply{401, R"({"error":"Unauthorized","status":401,"message":"The \"Authorization\" token is invalid."})"};
    }

    nlohmann::json answer;
    if (entry.kind == "inventory") {
        // A viewer who is not signed in has no user.
        answer = signed_in ? scenario_.at("inventory") : nlohmann::json{{"data", {{"currentUser", nullptr}}}};
    } else if (entry.kind == "streams") {
        answer = streams_answer(entry.game);
    } else if (entry.kind == "status") {
        answer = status_answer(entry.game);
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

    if (path == "/login") return Reply{200, replace_all(page("login.html"), "{{token_json}}", script_literal(token())), html};
    if (path.rfind("/img/", 0) == 0) return Reply{200, drop_picture(path.substr(5)), "image/svg+xml"};
    if (path.rfind("/events/", 0) == 0) return Reply{204, "", "text/plain"};
    if (auto stream = stream_.answer(path)) return *stream;

    const std::string login = path.size() > 1 ? path.substr(1) : "";
    for (const auto& channel : scenario_.at("channels")) {
        if (channel.at("login") != login) continue;
        {
            std::lock_guard lock(mutex_);
            auto& state = channels_[login];
            if (!state.first_load) state.first_load = std::chrono::steady_clock::now();
        }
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
