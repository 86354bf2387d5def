/*
 * Imitates Twitch for end-to-end tests with two local servers: one gives the site's pages,
 * pictures and video, the other gives integrity tokens and GraphQL answers. The constructor reads
 * a scenario's JSON and makes its users from it, each with a sign-in token and a drop ledger. In a
 * counting scenario the playback reports that pages send to /events/ move the ledgers on, and
 * later GraphQL answers and the inventory page are built from them. Handlers log requests with
 * what was decided about them, and the test's waiting and listing methods read that log. mutex_
 * guards what the test and the handlers share, so a helper that locks it must not be called while
 * it is held.
 */
#include "tests/e2e/twitch_standin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <utility>

#include "tests/support/commonjs_bundle.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

namespace {

// Built from the LUMBRAKE_SOURCE_DIR macro and not from the working directory, so a test finds its
// scenarios and page templates wherever it is started.
const std::filesystem::path E2E_DIR = std::filesystem::path(LUMBRAKE_SOURCE_DIR) / "tests" / "e2e";

// The search goes on after the inserted text, so a replacement that holds `from` itself is not
// replaced again and the loop ends. `from` must not be empty: an empty text is found at every
// position.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Both kinds of quotation mark are escaped, so the result can stand in an attribute value as well
// as between tags.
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
    // An HTML parser ends a script element at "</script" even inside a string. In JSON and
    // JavaScript "\/" is just another way to write "/", so "<\/script" ends nothing and still
    // reads as the same text.
    return replace_all(nlohmann::json(text).dump(), "</", "<\\/");
}

// Read from disk at each call, with its {{...}} placeholders still in it; the callers fill them.
std::string page(const std::string& name) { return read_file(E2E_DIR / "pages" / name); }

// The GraphQL string literal that starts at `start` (its opening quotation mark), unescaped; `end` is
// set past its closing mark.
std::string string_literal(const std::string& query, std::size_t start, std::size_t& end) {
    std::string value;
    std::size_t i = start + 1;
    for (; i < query.size(); ++i) {
        const char c = query[i];
        if (c == '"') break;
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
    // Without a closing mark the loop stops at query.size() and end becomes one more than that.
    // The callers can take it: find gives npos from there, and the scan in selected_fields stops.
    end = i + 1;
    return value;
}

// The text of the GraphQL string value that follows `opening` (which ends with its quotation mark).
std::string string_argument(const std::string& query, const std::string& opening) {
    // The match is exact, spaces included: the opening `game(name: "` is not found in
    // `game(name:"x")`, and the result is then "", the same as for an empty argument.
    const auto start = query.find(opening);
    if (start == std::string::npos) return "";
    std::size_t end = 0;
    // `opening` ends with the quotation mark, so its last character is where the literal starts.
    return string_literal(query, start + opening.size() - 1, end);
}

// The strings of the GraphQL list that follows `opening`: `users(logins: ["a", "b"])` gives a, b.
std::vector<std::string> string_list_argument(const std::string& query, const std::string& opening) {
    std::vector<std::string> values;
    const auto start = query.find(opening);
    if (start == std::string::npos) return values;
    std::size_t at = query.find('[', start + opening.size());
    const std::size_t close = query.find(']', start + opening.size());
    // Both brackets must follow `opening` in the right order. Logins given through a variable, as
    // in users(logins: $logins), have no list here and give no names.
    if (at == std::string::npos || close == std::string::npos || close < at) return values;
    for (at = query.find('"', at); at != std::string::npos && at < close; at = query.find('"', at)) {
        // `at` is passed by value as the start and by reference as the end, so the next search
        // begins after this string's closing mark and does not take that mark for a new opening
        // one.
        values.push_back(string_literal(query, at, at));
    }
    return values;
}

// isalnum is undefined for negative values, which a plain char may have for bytes above 127, hence
// the cast.
bool name_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The names that the first selection of `field` in a GraphQL query selects directly:
// "query { currentUser { id login inventory { x } } }" gives id, login and inventory for "currentUser".
// Arguments, strings and nested selections are passed over; an alias counts as a name of its own.
std::set<std::string> selected_fields(const std::string& query, const std::string& field) {
    std::set<std::string> names;
    std::size_t at = query.find(field);
    // A match inside a longer name does not count: looking for "currentUser" must pass over
    // "currentUserId". The test looks at the character on each side, and the search then goes on
    // one place further.
    while (at != std::string::npos && ((at > 0 && name_character(query[at - 1])) ||
                                       (at + field.size() < query.size() && name_character(query[at + field.size()])))) {
        at = query.find(field, at + 1);
    }
    if (at == std::string::npos) return names;
    at = query.find_first_not_of(" \t\r\n", at + field.size());
    if (at != std::string::npos && query[at] == '(') {
        at = query.find(')', at);  // past its arguments (none of the stand-in's holds a ')')
        if (at != std::string::npos) at = query.find_first_not_of(" \t\r\n", at + 1);
    }
    // A field without a selection of its own selects nothing, which gives the empty set and not
    // the names of whatever comes next.
    if (at == std::string::npos || query[at] != '{') return names;
    // `at` stands on the opening brace, so the first round raises depth to 1. Names are taken at
    // depth 1 outside parentheses, which leaves out arguments and nested selections.
    int depth = 0;
    int parentheses = 0;
    while (at < query.size()) {
        const char c = query[at];
        if (c == '"') {
            // Jumps past the whole string, so a brace or parenthesis inside it does not upset the
            // counts.
            string_literal(query, at, at);
            continue;
        }
        if (c == '(') {
            ++parentheses;
        } else if (c == ')') {
            --parentheses;
        } else if (parentheses == 0 && c == '{') {
            // Braces between parentheses belong to input objects, such as (input: {id: 1}), and
            // must not change the depth.
            ++depth;
        } else if (parentheses == 0 && c == '}') {
            // Depth 0 is the end of the field's own selection; what follows belongs to its parent.
            if (--depth == 0) break;
        } else if (depth == 1 && parentheses == 0 && name_character(c)) {
            const std::size_t start = at;
            while (at < query.size() && name_character(query[at])) ++at;
            names.insert(query.substr(start, at - start));
            // `at` already stands on the first character after the name. Going on to the ++at
            // below would skip it, and it may be a brace or parenthesis that has to be counted.
            continue;
        }
        ++at;
    }
    return names;
}

// The login of a stream entry, or "" when the entry does not say it plainly.
std::string login_of(const nlohmann::json& edge) {
    if (!edge.is_object() || !edge.contains("node") || !edge["node"].is_object()) return "";
    const auto& node = edge["node"];
    if (!node.contains("broadcaster") || !node["broadcaster"].is_object()) return "";
    // A node without a login gives null here, which the next line turns into "". value() returns a
    // temporary, and the const reference keeps it alive until the function ends.
    const auto& login = node["broadcaster"].value("login", nlohmann::json());
    return login.is_string() ? login.get<std::string>() : "";
}

// The edges of a streams answer, or nullptr when it has none.
nlohmann::json* edges_of(nlohmann::json& answer) {
    const nlohmann::json::json_pointer path("/data/game/streams/edges");
    // contains comes first because operator[] on a non-const json would add the parts of the path
    // that are not there. The pointer returned leads into `answer`, so it is good only while that
    // object lives and its edges stay in place.
    if (!answer.contains(path) || !answer[path].is_array()) return nullptr;
    return &answer[path];
}

// A small square picture with the first letter of the name, coloured after the name.
std::string drop_picture(const std::string& name) {
    // Unsigned arithmetic wraps around by definition, so a name gives the same colour in each run.
    // An empty name keeps the starting value, which is hue 61, and shows "?".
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

// The web app's Client-Id, which the program sends too.
const std::string CLIENT_ID = "kimne78kx3ncx6brgo4mv6wki5h1ko";

// What Twitch answers a drops request without a good integrity token: the field asked for is null.
std::string integrity_refusal_body(const std::string& kind) {
    // The error's path and the null field must name the same thing, and that depends on how the
    // query reaches its data: "campaign" goes through user and "users" through users. The other
    // kinds, a claim among them, are answered as currentUser.
    const std::string field = kind == "campaign" ? "user" : kind == "users" ? "users" : "currentUser";
    return R"({"errors":[{"message":"failed integrity check","path":[")" + field + R"("]}],"data":{")" + field +
           R"(":null}})";
}

// What Twitch answers while a part of it is down: the field of that part null, an error naming it, the
// rest of `user` (the answer's currentUser) as usual.
nlohmann::json outage_answer(nlohmann::json user, const std::string& field) {
    // `user` is this function's own copy. With "inventory" the answer keeps id and login, has
    // "inventory": null, and its error has the path ["currentUser", "inventory"].
    user[field] = nullptr;
    const nlohmann::json error = {{"message", "Failed to fetch from Subgraph"}, {"path", {"currentUser", field}}};
    return {{"errors", nlohmann::json::array({error})}, {"data", {{"currentUser", std::move(user)}}}};
}

// Gives the reward picture of drop `drop_id` in an inventory answer as null, with the error of a field
// that timed out, as Twitch answers a picture its image service did not give in time. Nothing when the
// answer does not list the drop.
void fail_reward_image(nlohmann::json& answer, const std::string& drop_id) {
    const nlohmann::json::json_pointer list("/data/currentUser/inventory/dropCampaignsInProgress");
    if (!answer.contains(list) || !answer[list].is_array()) return;
    auto& campaigns = answer[list];
    for (std::size_t i = 0; i < campaigns.size(); ++i) {
        if (!campaigns[i].contains("timeBasedDrops") || !campaigns[i]["timeBasedDrops"].is_array()) continue;
        auto& drops = campaigns[i]["timeBasedDrops"];
        for (std::size_t j = 0; j < drops.size(); ++j) {
            const nlohmann::json::json_pointer image("/benefitEdges/0/benefit/imageAssetURL");
            // A drop without an id compares as null and so does not match. Looking for the picture
            // first keeps the assignment below from making a benefit that the drop does not have.
            if (drops[j].value("id", nlohmann::json()) != drop_id || !drops[j].contains(image)) continue;
            drops[j][image] = nullptr;
            // In an answer without errors, answer["errors"] starts as null and push_back makes it
            // an array. i and j go into the path so that it points to this one picture among all
            // campaigns and drops.
            answer["errors"].push_back(
                {{"message", "service timeout"},
                 {"path", {"currentUser", "inventory", "dropCampaignsInProgress", i, "timeBasedDrops", j, "benefitEdges",
                           0, "benefit", "imageAssetURL"}}});
        }
    }
}

// An answer's text as Twitch writes it: its errors, when it has any, before its data.
std::string answer_text(const nlohmann::json& answer) {
    if (!answer.is_object() || !answer.contains("errors")) return answer.dump();
    // nlohmann::json keeps its keys sorted, which would write "data" before "errors". ordered_json
    // keeps the order of insertion, so the errors go in first and the loop adds the rest.
    nlohmann::ordered_json ordered;
    ordered["errors"] = answer["errors"];
    for (const auto& [key, value] : answer.items()) {
        if (key != "errors") ordered[key] = value;
    }
    return ordered.dump();
}

// The headers that the GraphQL origin lets the site's pages send.
const std::string ALLOWED_HEADERS =
    "Authorization, Client-Id, Client-Integrity, X-Device-Id, Client-Session-Id, Client-Version, Content-Type, "
    "Accept, Accept-Language";

// The value of one cookie in a Cookie header, "" when it is not there.
std::string cookie_value(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        // find gives npos for the last cookie, and min turns that into the end of the header. In
        // "a=1; auth-token=x" the first pair is "a=1" and at becomes 3; the next round skips "; "
        // and starts at 5.
        const auto end = std::min(header.find(';', at), header.size());
        const std::string pair = header.substr(at, end - at);
        const auto equals = pair.find('=');
        // The whole name is compared, so "auth-token2" is not taken for "auth-token". The pair is
        // split at its first "=", so the value may hold more of them.
        if (equals != std::string::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
        at = end;
    }
    return "";
}

std::string random_hex(std::size_t digits) {
    // One generator for each thread, seeded at its first use, so threads share no state here and
    // need no lock.
    static thread_local std::mt19937_64 random(std::random_device{}());
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < digits; ++i) text += HEX[random() % 16];
    return text;
}

// "{{in_minutes:N}}" becomes the UTC time N minutes from now, as Twitch writes times (ISO 8601).
std::string with_times(const std::string& text) {
    // A negative N gives a time in the past: {{in_minutes:-5}} is five minutes ago.
    static const std::regex in_minutes(R"(\{\{in_minutes:(-?[0-9]+)\}\})");
    std::string result;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), in_minutes), end; it != end; ++it) {
        // Copies the text between the end of the last match and the start of this one; the append
        // after the loop adds what follows the last match, or the whole text when there was none.
        result.append(last, (*it)[0].first);
        result += twitch_time(std::chrono::system_clock::now() + std::chrono::minutes(std::stoi((*it)[1].str())));
        last = (*it)[0].second;
    }
    result.append(last, text.cend());
    return result;
}

// The parts of a path after its first slash: "/a/b" gives {"a", "b"}.
std::vector<std::string> path_parts(const std::string& path) {
    // What stands before the first slash is dropped, so a text without a slash gives no parts. An
    // empty part is kept: "/" gives one empty string and "/a/" gives "a" and "".
    std::vector<std::string> parts;
    std::string rest = path;
    for (std::size_t at = rest.find('/'); at != std::string::npos; at = rest.find('/')) {
        rest = rest.substr(at + 1);
        parts.push_back(rest.substr(0, rest.find('/')));
    }
    return parts;
}

// The page script that plays the channel's stream with the IVS player (Twitch's own player technology:
// a WebAssembly core in a worker feeding Media Source Extensions). The player wants absolute addresses.
std::string ivs_player_script(const std::string& video, const std::string& playlist) {
    // `video` goes in as a JavaScript expression and `playlist` between single quotes, so the
    // playlist must hold no quote or backslash. The pieces join into a single line, where a //
    // comment would swallow the rest of the script. After an error the player loads the playlist
    // again two seconds later, so playing can go on when a playlist comes back. data-player and
    // data-player-error on the media element show from outside what became of the player.
    return "(function (media, playlist) {"
           "  if (!window.IVSPlayer || !IVSPlayer.isPlayerSupported) { media.dataset.player = 'unsupported'; return; }"
           "  var base = window.location.origin + '/ivs/';"
           "  var player = IVSPlayer.create({ wasmWorker: base + 'amazon-ivs-wasmworker.min.js',"
           "                                  wasmBinary: base + 'amazon-ivs-wasmworker.min.wasm' });"
           "  window.lumbrakeIvsPlayer = player;"
           "  player.attachHTMLVideoElement(media);"
           "  player.setAutoplay(true);"
           "  player.addEventListener(IVSPlayer.PlayerEventType.ERROR, function (error) {"
           "    media.dataset.playerError = (error && (error.type + ' ' + error.code + ' ' + error.message)) || 'error';"
           "    setTimeout(function () { player.load(window.location.origin + playlist); }, 2000);"
           "  });"
           "  player.load(window.location.origin + playlist);"
           "  player.play();"
           "  media.dataset.player = 'ivs';"
           "})(" + video + ", '" + playlist + "');";
}

}  // namespace

const char* to_string(GqlMode mode) {
    // There is no default case, so that a compiler can warn when a new mode is not named here. The
    // "?" is for a value that is none of the modes.
    switch (mode) {
        case GqlMode::normal: return "normal";
        case GqlMode::stall: return "stall";
        case GqlMode::server_error: return "server_error";
        case GqlMode::garbage: return "garbage";
    }
    return "?";
}

TwitchStandin::TwitchStandin(const std::string& scenario_name, std::chrono::seconds lifetime) {
    const std::string text = read_file(E2E_DIR / "scenarios" / (scenario_name + ".json"));
    // The placeholders are filled in the text before it is parsed, so they work wherever they
    // stand in the JSON. Times are worked out here, once: {{in_minutes:N}} counts from the making
    // of this object and not from a request.
    scenario_ = nlohmann::json::parse(with_times(replace_all(text, "{{base}}", server_.base_url())));
    // emplace leaves a list that is there alone and adds an empty one otherwise, so that
    // scenario_channel can use at() without throwing.
    scenario_.emplace("channels", nlohmann::json::array());
    counting_ = scenario_.value("counting", false);
    for (const auto& part : scenario_.value("outages", std::vector<std::string>{})) {
        if (part == "inventory") {
            outages_[Outage::inventory] = true;
        } else if (part == "campaigns") {
            outages_[Outage::campaigns] = true;
        } else {
            // A misspelled part stops the test here; passed over, it would leave the test running
            // without the outage it is about.
            throw std::invalid_argument("scenario " + scenario_name + ": no such outage: " + part);
        }
    }
    users_ = scenario_users(scenario_name, scenario_);
    // The lifetime may have a fraction: 1.5 seconds become 1500 milliseconds. A scenario that does
    // not give it gets 300 seconds.
    tokens_ = IntegrityTokens(std::chrono::milliseconds(
        static_cast<long long>(scenario_.value("integrity_lifetime_s", 300.0) * 1000)));
    client_version_ = random_hex(8) + "-" + random_hex(4) + "-" + random_hex(4) + "-" + random_hex(4) + "-" +
                      random_hex(12);

    // The handlers are set after the scenario, the users and the tokens are ready, because from
    // here on a request may read them from a server's thread.
    server_.set_get_handler([this](const ReceivedRequest& request) { return answer_page(request); });
    gql_server_.set_request_handler([this](const ReceivedRequest& request) { return answer_gql_origin(request); });

    lifetime_guard_ = std::thread([this, lifetime] {
        std::unique_lock lock(mutex_);
        // wait_for gives false only when the whole lifetime has passed with stopping_ still false.
        // A normal stop() wakes it early and leaves the servers to stop().
        if (!changed_.wait_for(lock, lifetime, [this] { return stopping_; })) {
            // The handlers need mutex_ to finish. Keeping it while a server stops could hold up a
            // handler that the stop waits for.
            lock.unlock();
            server_.stop();  // left running too long: the test that made it is long over
            gql_server_.stop();
        }
    });
}

TwitchStandin::~TwitchStandin() { stop(); }

void TwitchStandin::stop() {
    {
        // stopping_ changes under the lock so that a waiter cannot test it, miss the notification
        // and then go to sleep. Besides the guard, this also ends a wait_for that is still
        // running.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The guard is joined before the servers are stopped, so the two threads do not stop them at
    // the same time and the guard no longer uses this object when it is destroyed. joinable() lets
    // the destructor call stop() again after a test already did.
    if (lifetime_guard_.joinable()) lifetime_guard_.join();
    server_.stop();
    gql_server_.stop();
}

std::vector<TwitchStandin::User> TwitchStandin::scenario_users(const std::string& name, const nlohmann::json& scenario) {
    // Builds the exception and leaves throwing it to the caller, so each message starts with the
    // scenario's name.
    const auto refused = [&](const std::string& why) { return std::invalid_argument("scenario " + name + ": " + why); };
    const double seconds_per_minute = scenario.value("seconds_per_minute", 60.0);
    const nlohmann::json campaigns_of = scenario.value("campaigns_of", nlohmann::json::object());
    std::vector<User> users;
    // Requests are matched to users by token, and the test asks for users by login, so two users
    // may share neither; a double would hide the later one from every lookup.
    const auto add = [&](const std::string& login, const std::string& shown, const std::string& id,
                         const std::string& token) {
        if (login.empty() || token.empty()) throw refused("a user without a login or a token");
        for (const User& user : users) {
            if (user.login == login) throw refused("two users have the login " + login);
            if (user.first_token == token) throw refused("two users have the token " + token);
        }
        // A login listed in campaigns_of gets its own campaigns, the others the scenario's common
        // list. Each user has a separate ledger even over the same campaigns, so one user's
        // progress does not show in another's.
        const nlohmann::json& campaigns =
            campaigns_of.contains(login) ? campaigns_of.at(login) : scenario.value("campaigns", nlohmann::json::array());
        // The token goes in twice: first_token stays as it is, to make the later ones from, while
        // token changes at each sign-out.
        users.push_back(User{login, shown, id, token, token, 0, DropLedger(campaigns, seconds_per_minute), 0, {}});
    };
    const std::string login = scenario.value("login", "lumbrake_viewer");
    // The scenario's own login has a default, but its token does not: at() throws when the
    // scenario gives none.
    add(login, scenario.value("display_name", display_name(login)), "u-viewer", scenario.at("token").get<std::string>());
    for (const auto& user : scenario.value("users", nlohmann::json::array())) {
        const std::string other = user.at("login").get<std::string>();
        add(other, user.value("display_name", display_name(other)), user.value("id", user_id(other)),
            user.at("token").get<std::string>());
    }
    for (auto named = campaigns_of.begin(); named != campaigns_of.end(); ++named) {
        // Checked once all users are known. Without it a misspelled login would quietly leave its
        // user with the common campaigns.
        const bool known = std::any_of(users.begin(), users.end(), [&](const User& user) { return user.login == named.key(); });
        if (!known) throw refused("campaigns_of names no user: " + named.key());
    }
    return users;
}

const TwitchStandin::User& TwitchStandin::user_named(const std::string& login) const {
    // Callers hold mutex_, because the user's token and ledger may change while they read them. An
    // unknown login throws, so a typing error in a test does not pass for a user without progress.
    for (const User& user : users_) {
        if (user.login == login) return user;
    }
    throw std::invalid_argument("the stand-in has no user " + login);
}

TwitchStandin::User& TwitchStandin::user_named(const std::string& login) {
    // Uses the const search and takes the const off again, which is allowed because this overload
    // is called on a non-const object.
    return const_cast<User&>(std::as_const(*this).user_named(login));
}

std::optional<std::size_t> TwitchStandin::user_of_authorization(const std::string& authorization) const {
    const std::string prefix = "OAuth ";
    // rfind with position 0 looks at the start alone, so this is a test for the prefix. An empty
    // header has no user either.
    if (authorization.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string token = authorization.substr(prefix.size());
    for (std::size_t i = 0; i < users_.size(); ++i) {
        // Compared with the token that is good now: one from before a sign-out belongs to nobody.
        // The caller holds mutex_.
        if (users_[i].token == token) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> TwitchStandin::user_of_cookie(const ReceivedRequest& request) const {
    const std::string token = cookie_value(request.header("Cookie"), "auth-token");
    if (token.empty()) return std::nullopt;
    // Goes through the header's lookup so that pages and GraphQL requests agree on which token is
    // good.
    return user_of_authorization("OAuth " + token);
}

nlohmann::json TwitchStandin::current_user(const std::string& query, const User& user) {
    nlohmann::json fields = {{"id", user.id}};
    // id is given whether it was asked for or not; login and displayName only when the query
    // selects them directly under currentUser.
    const std::set<std::string> asked = selected_fields(query, "currentUser");
    if (asked.count("login") > 0) fields["login"] = user.login;
    if (asked.count("displayName") > 0) fields["displayName"] = user.display_name;
    return fields;
}

std::string TwitchStandin::token() const {
    std::lock_guard lock(mutex_);
    return users_[DEFAULT_USER].token;
}

std::string TwitchStandin::token(const std::string& login) const {
    std::lock_guard lock(mutex_);
    return user_named(login).token;
}

void TwitchStandin::sign_out() {
    std::lock_guard lock(mutex_);
    sign_out_locked(users_[DEFAULT_USER]);
}

void TwitchStandin::sign_out(const std::string& login) {
    std::lock_guard lock(mutex_);
    sign_out_locked(user_named(login));
}

void TwitchStandin::sign_out_locked(User& user) {
    // The caller holds mutex_. Built from first_token, so the endings do not pile up: "abc"
    // becomes "abcRenewed1" and then "abcRenewed2". From then on the old token finds no user, and
    // GraphQL requests that carry it get 401 until their sender takes the new one, as the login
    // page gives it.
    ++user.sign_outs;
    user.token = user.first_token + "Renewed" + std::to_string(user.sign_outs);
}

void TwitchStandin::set_offline(const std::string& login) {
    std::lock_guard lock(mutex_);
    // Makes the channel's entry when there is none yet. What is set here wins over the scenario's
    // timed changes, because channel_now applies it last.
    channels_[login].live = false;
}

void TwitchStandin::set_game(const std::string& login, const std::string& game) {
    std::lock_guard lock(mutex_);
    channels_[login].game = game;
}

// The pointer leads into scenario_, which stays as the constructor left it, so no lock is needed
// to read it.
const nlohmann::json* TwitchStandin::scenario_channel(const std::string& login) const {
    for (const auto& channel : scenario_.at("channels")) {
        if (channel.at("login") == login) return &channel;
    }
    return nullptr;
}

// The caller holds mutex_, because channels_ is read here. The state is built in layers, the later
// ones winning: what the scenario starts with, its timed changes, then what the test has set. A
// login that is no channel of the scenario gives nullopt, which the callers tell apart from
// offline.
std::optional<TwitchStandin::ChannelNow> TwitchStandin::channel_now(const std::string& login, SteadyTime now) const {
    const nlohmann::json* channel = scenario_channel(login);
    if (channel == nullptr) return std::nullopt;
    ChannelNow state{!channel->value("offline", false), channel->at("game").get<std::string>()};
    const auto found = channels_.find(login);
    const ChannelState* set = found == channels_.end() ? nullptr : &found->second;
    const auto passed = [&](const char* key) {
        // The times count from the first load of the channel's page, so nothing timed happens
        // before that. With offline_after_s 5 and a first load at second 12, the channel goes
        // offline at second 17.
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
    // A game that the scenario does not know is answered with "game": null, not with an error.
    if (!streams.contains(game)) return nlohmann::json{{"data", {{"game", nullptr}}}};
    nlohmann::json answer = streams.at(game);
    // The directory lists only who is live on the game now.
    if (nlohmann::json* edges = edges_of(answer)) {
        const auto now = std::chrono::steady_clock::now();
        // Taken here because channel_now needs it; the caller must not hold it already.
        std::lock_guard lock(mutex_);
        nlohmann::json kept = nlohmann::json::array();
        for (auto& edge : *edges) {
            const auto state = channel_now(login_of(edge), now);
            // An edge whose login is no scenario channel has no state and stays as the scenario
            // wrote it. A channel that is offline or on another game is left out; it shows up
            // under its new game only if the scenario lists it there too.
            if (!state || (state->live && state->game == game)) kept.push_back(std::move(edge));
        }
        *edges = std::move(kept);
    }
    return answer;
}

nlohmann::json TwitchStandin::user_now(const std::string& login) {
    const auto stream_on = [&](const std::string& type, const std::string& game) {
        return nlohmann::json{{"id", "s-" + login}, {"type", type}, {"game", {{"id", game_id(game)}, {"name", game}}}};
    };
    const auto user_with = [&](nlohmann::json stream) {
        return nlohmann::json{{"id", user_id(login)}, {"login", login}, {"stream", std::move(stream)}};
    };
    {
        std::lock_guard lock(mutex_);
        if (const auto state = channel_now(login, std::chrono::steady_clock::now())) {
            // A known channel that is offline is still a user, with "stream": null. That differs
            // from an unknown login, for which the whole user is null.
            return user_with(state->live ? stream_on("live", state->game) : nlohmann::json());
        }
    }
    // A login that only appears in a streams answer streams what that answer says.
    for (const auto& [game, answer] : scenario_.at("streams").items()) {
        // edges_of needs a non-const answer, and the scenario itself must not be changed.
        nlohmann::json copy = answer;
        const nlohmann::json* edges = edges_of(copy);
        if (edges == nullptr) continue;
        for (const auto& edge : *edges) {
            if (login_of(edge) != login) continue;
            const auto& type = edge["node"].value("type", nlohmann::json());
            // A type that is not a string counts as no stream.
            return user_with(type.is_string() ? stream_on(type.get<std::string>(), game) : nlohmann::json());
        }
    }
    return nullptr;
}

nlohmann::json TwitchStandin::users_answer(const std::vector<std::string>& logins) {
    nlohmann::json users = nlohmann::json::array();
    // Gives one entry for each login in the order asked, null for an unknown one, so the places in
    // the answer match those in the query.
    for (const auto& login : logins) users.push_back(user_now(login));
    return {{"data", {{"users", std::move(users)}}}};
}

void TwitchStandin::set_mode(GqlMode mode) {
    std::lock_guard lock(mutex_);
    // answer_gql copies the mode when it decides on a request, so one already past that point
    // keeps the old mode.
    mode_ = mode;
}

void TwitchStandin::set_outage(Outage part, bool on) {
    std::lock_guard lock(mutex_);
    outages_[part] = on;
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
        // Takes mutex_ itself, so the handlers call it after letting go of their own lock. The
        // notification comes after the block so that a woken waiter does not run into a lock that
        // is still held.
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
    // Goes over the copy that requests() makes, so handlers can log more in the meantime. The
    // result is a snapshot.
    for (auto& entry : requests()) {
        if (entry.from_program()) gql.push_back(entry);
    }
    return gql;
}

std::vector<StandinRequest> TwitchStandin::page_gql_requests() const {
    std::vector<StandinRequest> gql;
    for (auto& entry : requests()) {
        if (entry.kind == "page-gql") gql.push_back(entry);
    }
    return gql;
}

int TwitchStandin::minutes_of(const std::string& drop_id) const {
    std::lock_guard lock(mutex_);
    // Here and in the methods below, the form without a login reads the default user; the one with
    // a login throws when the scenario has no such user.
    return users_[DEFAULT_USER].ledger.minutes(drop_id);
}

int TwitchStandin::minutes_of(const std::string& drop_id, const std::string& login) const {
    std::lock_guard lock(mutex_);
    return user_named(login).ledger.minutes(drop_id);
}

int TwitchStandin::minutes_credited() const {
    std::lock_guard lock(mutex_);
    return users_[DEFAULT_USER].minutes_credited;
}

int TwitchStandin::minutes_credited(const std::string& login) const {
    std::lock_guard lock(mutex_);
    return user_named(login).minutes_credited;
}

double TwitchStandin::minutes_for_nothing() const {
    std::lock_guard lock(mutex_);
    return users_[DEFAULT_USER].ledger.minutes_for_nothing();
}

double TwitchStandin::minutes_for_nothing(const std::string& login) const {
    std::lock_guard lock(mutex_);
    return user_named(login).ledger.minutes_for_nothing();
}

std::vector<TwitchStandin::Claim> TwitchStandin::claims() const {
    std::lock_guard lock(mutex_);
    return users_[DEFAULT_USER].claims;
}

std::vector<TwitchStandin::Claim> TwitchStandin::claims(const std::string& login) const {
    std::lock_guard lock(mutex_);
    return user_named(login).claims;
}

std::size_t TwitchStandin::tokens_minted() const {
    std::lock_guard lock(mutex_);
    return tokens_.minted_count();
}

int TwitchStandin::integrity_refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

std::optional<StandinRequest> TwitchStandin::wait_for(const std::function<bool(const StandinRequest&)>& match,
                                                      std::chrono::milliseconds timeout) const {
    // The whole log is searched again at each wake-up, from its oldest entry, so a request that
    // came before the call counts too and the earliest match wins. `match` runs with mutex_ held,
    // so it must not call a method of this object that locks it.
    std::unique_lock lock(mutex_);
    std::optional<StandinRequest> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const auto& entry : log_) {
            if (match(entry)) {
                // Copied while the lock is held: a later push_back may move the log's entries
                // elsewhere.
                found = entry;
                return true;
            }
        }
        // A stop ends the wait with nothing found, so the caller gets nullopt, just as after a
        // timeout.
        return stopping_;
    });
    return found;
}

std::optional<StandinRequest> TwitchStandin::wait_for_path(const std::string& path,
                                                           std::chrono::milliseconds timeout) const {
    return wait_for([&](const StandinRequest& entry) { return entry.request.path == path; }, timeout);
}

bool TwitchStandin::received_path(const std::string& path) const {
    // With a timeout of zero the log is still looked through once, without waiting.
    return wait_for_path(path, std::chrono::milliseconds(0)).has_value();
}

std::vector<TwitchStandin::Playback> TwitchStandin::playback() const {
    std::vector<Playback> pages;
    for (const auto& entry : requests()) {
        // /events/<login>/playback/<page>/<advanced>/<playing>/<pauses>/<stall>
        const std::vector<std::string> parts = path_parts(entry.request.path);
        if (parts.size() != 8 || parts[0] != "events" || parts[2] != "playback") continue;
        Playback report;
        try {
            // The page sends milliseconds and Playback holds seconds:
            // /events/ann/playback/p1/12000/11000/2/500 gives 12 seconds advanced, 11 playing, 2
            // pauses and a longest stall of 0.5 seconds.
            report = {parts[1], parts[3], std::stod(parts[4]) / 1000, std::stod(parts[5]) / 1000,
                      std::stoi(parts[6]), std::stod(parts[7]) / 1000};
        } catch (const std::exception&) {
            // One report with an unreadable number is passed over; the others still count.
            continue;
        }
        // One entry for each page load, holding its latest report; the entries stay in the order
        // in which the loads first reported.
        auto same = std::find_if(pages.begin(), pages.end(), [&](const Playback& p) { return p.page == report.page; });
        if (same == pages.end()) {
            pages.push_back(report);
        } else {
            *same = report;
        }
    }
    return pages;
}

Reply TwitchStandin::answer_gql_origin(const ReceivedRequest& request) {
    Reply reply{404, "", "text/plain"};
    // Before a page's POST with headers such as Authorization, a browser asks with OPTIONS whether
    // it may send them. Without this answer the POST would not be sent, so a header that pages
    // start to use has to be in ALLOWED_HEADERS as well.
    if (request.method == "OPTIONS") {
        record({std::chrono::steady_clock::now(), request, "preflight", "", GqlMode::normal, "", ""});
        reply = Reply{204, "", "text/plain"};
        reply.headers = {{"Access-Control-Allow-Methods", "POST, OPTIONS"},
                         {"Access-Control-Allow-Headers", ALLOWED_HEADERS},
                         {"Access-Control-Max-Age", "600"}};
    } else if (request.method == "POST" && request.path == "/integrity") {
        reply = answer_integrity(request);
    } else if (request.method == "POST" && request.path == "/gql") {
        reply = answer_gql(request);
    }
    // The site's pages may read every answer of this origin; requests without an Origin (the program's
    // own) need no such mark.
    if (request.has_header("Origin")) {
        // Names the site's root whatever Origin the request carries. It is added to refusals and
        // 404 answers as well, because a page could not read even their status otherwise.
        reply.headers.emplace_back("Access-Control-Allow-Origin", site_root());
        reply.headers.emplace_back("Vary", "Origin");
    }
    return reply;
}

Reply TwitchStandin::answer_integrity(const ReceivedRequest& request) {
    const auto now = std::chrono::steady_clock::now();
    StandinRequest entry{now, request, "integrity", "", GqlMode::normal, "", ""};
    const std::string authorization = request.header("Authorization");
    nlohmann::json answer;
    {
        std::lock_guard lock(mutex_);
        const auto user = user_of_authorization(authorization);
        if (user) entry.user = users_[*user].login;
        // A visitor who is not signed in gets a token too; only a sign-in token that belongs to no
        // user is refused. `answer` then stays null, which becomes the 401 below.
        if (authorization.empty() || user) {
            // The device, browser and authorization given here are the same three that
            // integrity_refusal passes when the token comes back. `minted` is a reference, so it
            // is read before the lock is let go.
            const auto& minted = tokens_.mint(request.header("X-Device-Id"), request.header("User-Agent"),
                                              authorization, now);
            // The expiration told to the client is wall-clock time in milliseconds since the
            // epoch, while mint and check work with the steady clock, which a change of the system
            // time does not move.
            const auto expiration = std::chrono::system_clock::now() + tokens_.lifetime();
            answer = {{"token", minted.token},
                      {"expiration", std::chrono::duration_cast<std::chrono::milliseconds>(
                                         expiration.time_since_epoch()).count()},
                      {"request_id", random_hex(32)}};
            entry.outcome = "minted";
        } else {
            entry.outcome = "unauthorized";
        }
    }
    record(entry);
    if (answer.is_null()) {
        return Reply{401, R"({"error":"Unauthorized","status":401,"message":"The \"Authorization\" token is invalid."})"};
    }
    return Reply{200, answer.dump()};
}

std::string TwitchStandin::integrity_refusal(const ReceivedRequest& request, SteadyTime now) const {
    // The caller holds mutex_, because minting changes tokens_. An accepted token gives "",
    // anything else the name of the verdict, which goes into the log.
    const auto verdict = tokens_.check(request.header("Client-Integrity"), request.header("X-Device-Id"),
                                       request.header("User-Agent"), request.header("Authorization"), now);
    return verdict == IntegrityTokens::Verdict::accepted ? "" : to_string(verdict);
}

// Works in four steps: sort the request by its query text, decide under one lock what becomes of
// it, log it, then build the answer. The log entry is complete before anything is sent, so a test
// can wait for a request whose answer is still held back.
Reply TwitchStandin::answer_gql(const ReceivedRequest& request) {
    const auto now = std::chrono::steady_clock::now();
    StandinRequest entry{now, request, "gql-other", "", GqlMode::normal, "", ""};
    std::string query;
    std::string operation;
    nlohmann::json variables = nlohmann::json::object();
    try {
        const auto body = nlohmann::json::parse(request.body);
        query = body.at("query").get<std::string>();
        if (body.contains("operationName") && body["operationName"].is_string()) {
            operation = body["operationName"].get<std::string>();
        }
        if (body.contains("variables") && body["variables"].is_object()) variables = body["variables"];
    } catch (const std::exception&) {
        // logged as "gql-other"; answered below like any unknown query
    }
    std::vector<std::string> logins;
    const auto holds = [&](const char* text) { return query.find(text) != std::string::npos; };
    // The order of these tests matters because the texts overlap. "dropCampaignsInProgress"
    // contains "dropCampaigns", so the inventory must come before the campaigns list. A single
    // campaign is asked for inside user(login:, so it must come before "status". Inventory and
    // claim requests are recognized whether or not they name an operation; other requests that
    // name one are taken for the page's own.
    if (holds("dropCampaignsInProgress")) {
        entry.kind = "inventory";
    } else if (holds("claimDropRewards")) {
        entry.kind = "claim";
        // entry.game holds what the request is about, whatever its kind: here the drop to claim,
        // elsewhere a game, a campaign, a login or an operation's name. The claim below reads it
        // from there.
        const nlohmann::json::json_pointer drop("/input/dropInstanceID");
        if (variables.contains(drop) && variables[drop].is_string()) entry.game = variables[drop].get<std::string>();
    } else if (!operation.empty()) {
        entry.kind = "page-gql";
        entry.game = operation;
    } else if (holds("dropCampaign(id:")) {
        entry.kind = "campaign";
        entry.game = string_argument(query, "dropCampaign(id: \"");
    } else if (holds("users(logins:")) {
        entry.kind = "users";
        logins = string_list_argument(query, "users(logins:");
        // For the log the logins are joined, so ["a", "b"] reads "a,b"; the answer uses the list
        // itself.
        for (const auto& login : logins) entry.game += (entry.game.empty() ? "" : ",") + login;
    } else if (holds("dropCampaigns")) {
        entry.kind = "campaigns";
    } else if (holds("streams")) {
        entry.kind = "streams";
        entry.game = string_argument(query, "game(name: \"");
    } else if (holds("user(login:")) {
        entry.kind = "status";
        entry.game = string_argument(query, "user(login: \"");
    }
    const bool from_program = entry.from_program();
    std::chrono::milliseconds stall{0};
    const std::string authorization = request.header("Authorization");
    // The user the request is for, when its token is one of a user's now. Users are never added or
    // removed, so the index stays good after the lock is let go.
    std::optional<std::size_t> user;
    bool outage = false;
    std::optional<Reply> decided;
    {
        std::lock_guard lock(mutex_);
        // Only the program's requests meet the mode the test has set. Requests from pages stay
        // normal, so the site goes on working while the program is tested against failures.
        if (from_program) entry.mode = mode_;
        stall = stall_;
        // A negative value, the default, means that this sign-out never happens. It comes once,
        // and not at all if the test has already signed the user out.
        const auto sign_out_after = scenario_.value("sign_out_after_s", -1.0);
        User& first = users_[DEFAULT_USER];
        if (sign_out_after >= 0 && first.sign_outs == 0 && first_signed_request_ &&
            now - *first_signed_request_ >= std::chrono::duration<double>(sign_out_after)) {
            // Done before the token is looked up, so the request that finds the time passed is the
            // first to be refused. With sign_out_after_s 3 and a first signed request at second 0,
            // one at second 3.2 with the old token finds no user and gets 401.
            sign_out_locked(first);
        }
        user = user_of_authorization(authorization);
        if (user) entry.user = users_[*user].login;
        // An empty optional is not equal to DEFAULT_USER, so requests without a user do not start
        // the clock.
        if (user == DEFAULT_USER && from_program && !first_signed_request_) first_signed_request_ = now;

        // A token that belongs to no user is kept out of the gate and of the claims, since it ends
        // in a 401 further down; it adds nothing to the refusals a test counts.
        const bool taken_token = authorization.empty() || user;
        const bool drops_data = entry.kind == "inventory" || entry.kind == "campaigns" || entry.kind == "campaign" ||
                                entry.kind == "users";
        // Claims need an integrity token in each scenario, the drops data only in counting ones.
        // In the failing and stalling modes the gate is not asked at all.
        const bool gated = entry.kind == "claim" || (counting_ && drops_data);
        if (taken_token && gated && entry.mode == GqlMode::normal) {
            const std::string refusal = integrity_refusal(request, now);
            if (!refusal.empty()) {
                ++refusals_;
                entry.outcome = "refused: " + refusal;
                // Setting `decided` also keeps the claim below away from the ledger. The refusal
                // has status 200, so a client has to find the error in the body.
                decided = Reply{200, integrity_refusal_body(entry.kind)};
            } else if (drops_data) {
                entry.outcome = "answered";
            }
        }
        if (entry.kind == "claim" && taken_token) {
            if (!decided) {
                // A claim without a signed-in user does not reach a ledger. unknown_drop only
                // fills the place there, and the log says "signed_out".
                const auto outcome = user ? users_[*user].ledger.claim(entry.game) : DropLedger::ClaimOutcome::unknown_drop;
                entry.outcome = user ? to_string(outcome) : "signed_out";
                // Success is told for `claimed` alone. The other outcomes look the same to the
                // client, and a test tells them apart by the logged outcome.
                decided = user && outcome == DropLedger::ClaimOutcome::claimed
                              ? Reply{200, R"({"data":{"claimDropRewards":{"status":"ELIGIBLE_FOR_ALL"}}})"}
                              : Reply{200, nlohmann::json{{"errors", {{{"message", "service error"}}}},
                                                          {"data", {{"claimDropRewards", nullptr}}}}
                                               .dump()};
            }
            // A claim without a token belongs to no user: it is told with the default user's.
            users_[user.value_or(DEFAULT_USER)].claims.push_back({entry.game, entry.outcome});
        }
        // An outage takes a part down behind the gate: only an answer that would have had the field.
        const auto down = [&](Outage part) {
            // A part that was never set has no entry and counts as up.
            const auto found = outages_.find(part);
            return found != outages_.end() && found->second;
        };
        // A request that the gate refused, or that has no user, keeps its own answer: its data
        // would not have been given anyway.
        outage = user && !decided && entry.mode == GqlMode::normal &&
                 ((entry.kind == "inventory" && down(Outage::inventory)) ||
                  (entry.kind == "campaigns" && down(Outage::campaigns)));
        if (outage) entry.outcome = "outage";
    }
    record(entry);

    // Comes before the check of the sign-in token, so in these two modes even a request with an
    // old token gets the failure and not a 401.
    switch (entry.mode) {
        case GqlMode::server_error: return Reply{500, R"({"error":"Internal Server Error","status":500})"};
        // Cut-off HTML with status 200 and a JSON content type: a client that trusts the status or
        // the type still fails when it parses the body.
        case GqlMode::garbage: return Reply{200, "<html><body>upstream busy", "application/json"};
        case GqlMode::stall:
        case GqlMode::normal: break;
    }
    if (!authorization.empty() && !user) {
        return Reply{401, R"({"error":"Unauthorized","status":401,"message":"The \"Authorization\" token is invalid."})"};
    }
    if (decided) return *decided;

    nlohmann::json answer;
    if (entry.kind == "inventory") {
        // A viewer who is not signed in has no user.
        if (!user) {
            answer = nlohmann::json{{"data", {{"currentUser", nullptr}}}};
        } else if (outage) {
            std::lock_guard lock(mutex_);
            answer = outage_answer(current_user(query, users_[*user]), "inventory");
        } else if (scenario_.contains("campaigns") || scenario_.contains("campaigns_of")) {
            std::lock_guard lock(mutex_);
            const User& asking = users_[*user];
            nlohmann::json inventory = {{"dropCampaignsInProgress", asking.ledger.inventory()}};
            // As GraphQL gives only the fields asked for.
            if (holds("gameEventDrops")) inventory["gameEventDrops"] = asking.ledger.game_event_drops();
            nlohmann::json current = current_user(query, asking);
            current["inventory"] = std::move(inventory);
            answer = {{"data", {{"currentUser", std::move(current)}}}};
        } else {
            answer = scenario_.at("inventory");
        }
        // An outage's answer has no campaign list, and a visitor who is not signed in has no
        // inventory, so there is no picture to fail in either.
        if (user && !outage && scenario_.contains("image_error_drop")) {
            fail_reward_image(answer, scenario_["image_error_drop"].get<std::string>());
        }
    } else if (entry.kind == "campaigns") {
        if (!user) {
            answer = nlohmann::json{{"data", {{"currentUser", nullptr}}}};
        } else {
            std::lock_guard lock(mutex_);
            const User& asking = users_[*user];
            if (outage) {
                answer = outage_answer(current_user(query, asking), "dropCampaigns");
            } else {
                nlohmann::json current = current_user(query, asking);
                current["dropCampaigns"] = asking.ledger.campaigns_list();
                answer = {{"data", {{"currentUser", std::move(current)}}}};
            }
        }
    } else if (entry.kind == "campaign") {
        // Only for the asking user's own login, signed in.
        std::lock_guard lock(mutex_);
        // The login in the query is compared with that of the token's owner, so one user cannot
        // read a campaign's details under another's name.
        if (!user || string_argument(query, "user(login: \"") != users_[*user].login) {
            answer = nlohmann::json{{"data", {{"user", nullptr}}}};
        } else {
            const User& asking = users_[*user];
            answer = {{"data", {{"user", {{"id", asking.id}, {"dropCampaign", asking.ledger.campaign_details(entry.game)}}}}}};
        }
    } else if (entry.kind == "users") {
        // No lock here: users_answer, streams_answer and user_now take mutex_ themselves, and
        // locking it twice from one thread would hang.
        answer = users_answer(logins);
    } else if (entry.kind == "streams") {
        answer = streams_answer(entry.game);
    } else if (entry.kind == "status") {
        answer = {{"data", {{"user", user_now(entry.game)}}}};
    } else if (entry.kind == "page-gql" && entry.game == "DropCurrentSessionContext") {
        // The drops of the channel's game that wait for the asking user's claim.
        nlohmann::json drops = nlohmann::json::array();
        const std::string login =
            variables.contains("channelLogin") && variables["channelLogin"].is_string() ? variables["channelLogin"].get<std::string>() : "";
        std::lock_guard lock(mutex_);
        // An empty or unknown login has no state, and the list of claimable drops stays empty.
        const auto state = channel_now(login, now);
        if (user && state) {
            // Uses the game the channel is on now, so after a change of game the drops offered
            // change with it.
            for (const auto& [campaign, drop] : users_[*user].ledger.claimable_on(login, state->game)) {
                drops.push_back({{"id", drop->id}, {"name", drop->name}});
            }
        }
        answer = {{"data", {{"claimableDrops", std::move(drops)}}}};
    } else if (entry.kind == "page-gql") {
        answer = {{"data", {{"channelStatus", nullptr}}}};
    } else {
        // Also reached by bodies that could not be read, since their query stayed empty.
        answer = {{"errors", {{{"message", "unknown query"}}}}};
    }
    Reply reply{200, answer_text(answer)};
    // Only answers built above are held back. The 401 and the replies decided under the lock have
    // gone out without delay even in stall mode.
    if (entry.mode == GqlMode::stall) reply.delay = stall;
    return reply;
}

// The caller holds mutex_, because this reads the channels' state and changes the ledgers. A path
// that is no playback report changes nothing.
void TwitchStandin::count_playback(const ReceivedRequest& request, SteadyTime now) {
    // /events/<login>/playback/<page>/<advanced ms>/<playing ms>/<pauses>/<longest stall ms>
    const std::vector<std::string> parts = path_parts(request.path);
    if (parts.size() != 8 || parts[0] != "events" || parts[2] != "playback") return;
    std::int64_t advanced_ms = 0;
    try {
        advanced_ms = std::stoll(parts[4]);
    } catch (const std::exception&) {
        return;  // not a report this page sends; nothing to count
    }
    const auto state = channel_now(parts[1], now);
    const auto user = user_of_cookie(request);
    // Time counts when the channel is the scenario's, is live now, and the report's cookie belongs
    // to a user. `counts` therefore proves that `user` is set, which the *user in the loop relies
    // on.
    const bool counts = state && state->live && user;
    // Every ledger follows the load's progress; only the ledger of the user whose cookie the report
    // carries counts it.
    for (std::size_t i = 0; i < users_.size(); ++i) {
        // The ledger's return value is added to the user's total of credited minutes. A channel
        // without a state is reported with an empty game.
        users_[i].minutes_credited += users_[i].ledger.report(parts[3], parts[1], state ? state->game : "", advanced_ms,
                                                              counts && *user == i, std::chrono::system_clock::now());
    }
}

std::string TwitchStandin::app_script() const {
    std::string text = page("app.js");
    // script_literal brings its own quotation marks, so these placeholders stand without any in
    // app.js.
    text = replace_all(text, "{{gql_origin_json}}", script_literal(gql_origin()));
    text = replace_all(text, "{{client_id_json}}", script_literal(CLIENT_ID));
    text = replace_all(text, "{{client_version_json}}", script_literal(client_version_));
    return text;
}

Reply TwitchStandin::answer_page(const ReceivedRequest& request) {
    const auto now = std::chrono::steady_clock::now();
    StandinRequest entry{now, request, "page", "", GqlMode::normal, "", ""};
    {
        std::lock_guard lock(mutex_);
        if (const auto user = user_of_cookie(request)) entry.user = users_[*user].login;
    }
    // Logged before the path is looked at, so unknown paths are in the log too.
    record(std::move(entry));
    const std::string& path = request.path;
    const std::string html = "text/html; charset=utf-8";

    // The fixed paths are tried before the channels, which come last. A channel with a login such
    // as "login" would therefore never get its page.
    if (path == "/login") return login_page(DEFAULT_USER);
    if (path.rfind("/login/", 0) == 0) {
        const std::string login = path.substr(7);
        for (std::size_t i = 0; i < users_.size(); ++i) {
            // Read without the lock, because a user's login does not change; login_page takes the
            // lock for the token, which does.
            if (users_[i].login == login) return login_page(i);
        }
        return Reply{404, page("not_found.html"), html};
    }
    if (path == "/assets/app.js") return Reply{200, app_script(), "text/javascript"};
    if (path == "/drops/inventory") return inventory_page(request);
    if (path.rfind("/img/", 0) == 0) return Reply{200, drop_picture(path.substr(5)), "image/svg+xml"};
    if (path.rfind("/events/", 0) == 0) {
        // In a scenario that does not count, the reports are still logged and answered, so
        // playback() can read them, but no ledger moves.
        if (counting_) {
            std::lock_guard lock(mutex_);
            count_playback(request, now);
        }
        return Reply{204, "", "text/plain"};
    }
    if (path.rfind("/ivs/", 0) == 0) {
        const std::filesystem::path modules = LUMBRAKE_IVS_PLAYER_MODULES;
        if (path == "/ivs/ivs.js") {
            // Published for bundlers: the page gets it with what it requires, as window.IVSPlayer.
            static const std::string bundle = [&]() -> std::string {
                try {
                    return commonjs_bundle(modules, "amazon-ivs-player", "IVSPlayer");
                } catch (const std::exception& error) {
                    return "throw new Error(" + script_literal(error.what()) + ");";
                }
            }();
            return Reply{200, bundle, "text/javascript"};
        }
        const std::filesystem::path assets = modules / "amazon-ivs-player" / "dist" / "assets";
        const std::string name = path.substr(5);
        // Only the names listed here are read from disk; another name under /ivs/ gets 404 without
        // a look at the folder.
        if (name == "amazon-ivs-wasmworker.min.js" || name == "amazon-ivs-worker.min.js") {
            return Reply{200, read_file(assets / name), "text/javascript"};
        }
        if (name == "amazon-ivs-wasmworker.min.wasm") return Reply{200, read_file(assets / name), "application/wasm"};
        return Reply{404, "", "text/plain"};
    }
    // /hls/<login>/live.m3u8: the playlist of one channel, gone while the channel is offline, and never
    // there for a channel whose player never starts.
    const auto parts = path_parts(path);
    if (parts.size() == 3 && parts[0] == "hls" && parts[2] == "live.m3u8" && scenario_channel(parts[1]) != nullptr) {
        if (scenario_channel(parts[1])->value("never_plays", false)) return Reply{404, "", "text/plain"};
        bool live = false;
        {
            std::lock_guard lock(mutex_);
            const auto state = channel_now(parts[1], now);
            live = state && state->live;
        }
        if (!live) return Reply{404, "", "text/plain"};
        // The channels share one stream. The login in the path serves to tell whether the playlist
        // may be there, and the stream is then asked for its own playlist path.
        return stream_.answer("/hls/live.m3u8").value_or(Reply{404, "", "text/plain"});
    }
    // The stream's other paths, such as /hls/hls.js, have no login in them and are not tied to a
    // channel's state. No value means that the path is not the stream's.
    if (auto stream = stream_.answer(path)) return *stream;

    const std::string login = path.size() > 1 ? path.substr(1) : "";
    // The page is given while the channel is offline too; only its playlist is gone then.
    if (const nlohmann::json* channel = scenario_channel(login)) return channel_page(login, *channel);
    return Reply{404, page("not_found.html"), html};
}

Reply TwitchStandin::login_page(std::size_t user) {
    std::string token;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, because a sign-out may change it at any moment. The page gets the
        // token that is good now, so opening it after a sign-out gives the renewed one.
        token = users_[user].token;
    }
    std::string text = page("login.html");
    text = replace_all(text, "{{token_json}}", script_literal(token));
    text = replace_all(text, "{{login_json}}", script_literal(users_[user].login));
    return Reply{200, text, "text/html; charset=utf-8"};
}

Reply TwitchStandin::channel_page(const std::string& login, const nlohmann::json& channel) {
    int load = 0;
    {
        std::lock_guard lock(mutex_);
        auto& state = channels_[login];
        // Starts the clock that channel_now measures offline_after_s and next_game_after_s from.
        // It is set once, so loading the page again does not put those changes off.
        if (!state.first_load) state.first_load = std::chrono::steady_clock::now();
        load = ++state.loads;
    }
    // The first loads of a channel that hangs hang their page a while after it has loaded.
    const bool hangs = channel.contains("hang_after_s") && load <= channel.value("hang_loads", 1);
    // Scenario seconds become whole milliseconds, 2.5 giving 2500; -1 stands for a load that does
    // not hang.
    const long long hang_after_ms = hangs ? std::llround(channel.at("hang_after_s").get<double>() * 1000) : -1;
    const std::string playlist = "/hls/" + login + "/live.m3u8";
    const bool ivs = channel.value("player", "hls.js") == "ivs";
    std::string text = page("channel.html");
    // The way to escape goes by where the value lands: script_literal inside a script,
    // html_escaped in the markup.
    text = replace_all(text, "{{login_json}}", script_literal(login));
    text = replace_all(text, "{{login}}", html_escaped(login));
    text = replace_all(text, "{{initial}}", html_escaped(login.substr(0, 1)));
    text = replace_all(text, "{{title}}", html_escaped(channel.at("title").get<std::string>()));
    text = replace_all(text, "{{game}}", html_escaped(channel.at("game").get<std::string>()));
    text = replace_all(text, "{{mature_gate}}", channel.value("mature_gate", false) ? "true" : "false");
    text = replace_all(text, "{{claim_after_ms}}", std::to_string(channel.value("claim_after_ms", -1)));
    text = replace_all(text, "{{bonus_after_ms}}", std::to_string(channel.value("bonus_after_ms", -1)));
    text = replace_all(text, "{{counting}}", counting_ ? "true" : "false");
    text = replace_all(text, "{{hang_after_ms}}", std::to_string(hang_after_ms));
    // The library loaded here and the script that starts it below are chosen by the same flag and
    // must stay a pair, since each start script needs its own library.
    text = replace_all(text, "{{player_scripts}}",
                       ivs ? "<script src=\"/ivs/ivs.js\"></script>" : "<script src=\"/hls/hls.js\"></script>");
    text = replace_all(text, "{{player_script}}",
                       ivs ? ivs_player_script("video", playlist) : HlsLiveStream::player_script("video", playlist));
    return Reply{200, text, "text/html; charset=utf-8"};
}

Reply TwitchStandin::inventory_page(const ReceivedRequest& request) {
    std::string drops;
    {
        // Held while the list is built, because it reads the campaigns and drops of the ledger
        // through pointers, and a report or claim could change them in the meantime.
        std::lock_guard lock(mutex_);
        const auto user = user_of_cookie(request);
        if (!user) {
            drops = "<p class=\"signed-out\">Log in to see your drops.</p>";
        } else {
            for (const auto& [campaign, drop] : users_[*user].ledger.claimable()) {
                // A drop of a connected campaign gets a button that carries its id in data-claim.
                // Without the connection the button sits inside a link to the campaign's link_url
                // and carries no id.
                const std::string action =
                    campaign->connected
                        ? "<button type=\"button\" data-claim=\"" + html_escaped(drop->id) + "\">Claim Now</button>"
                        : "<a href=\"" + html_escaped(campaign->link_url) + "\"><button type=\"button\">Connect</button></a>";
                drops += "<div class=\"drop\" data-drop-id=\"" + html_escaped(drop->id) + "\"><img alt=\"\" src=\"" +
                         html_escaped(drop->benefit_image) + "\"><span class=\"name\">" + html_escaped(drop->name) +
                         " (" + html_escaped(campaign->game.empty() ? campaign->name : campaign->game) + ")</span>" +
                         action + "</div>\n";
            }
            // The signed-out text is set in the other branch, so this one appears only for a user
            // whose ledger has nothing to claim.
            if (drops.empty()) drops = "<p class=\"empty\">No drops to claim.</p>";
        }
    }
    return Reply{200, replace_all(page("inventory.html"), "{{drops}}", drops), "text/html; charset=utf-8"};
}

}  // namespace lumbrake::testing
