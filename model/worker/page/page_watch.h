#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/worker/worker_context.h"
#include "platform/web_window.h"

namespace lumbrake {

// The in-page watch (page_watch.js), run at the start of every page of the worker window.
namespace worker {
extern const std::string PAGE_WATCH_SCRIPT;
}

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How the site's own page presents itself to the GraphQL endpoint: the headers its requests carry
// (integrity token, device id, session id, client version, ...) and its browser's agent. A credential:
// kept in memory only, sent nowhere but the GraphQL endpoint, never logged.
struct PageIdentity {
    HttpHeaders headers;
    std::string user_agent;
};

// What the watch in the worker window's page has seen since the page was loaded.
struct PageState {
    std::string load;                      // one value per page load
    std::optional<PageIdentity> identity;  // the newest, once the page has sent a GraphQL request
    long requests = 0;                     // the page's GraphQL requests seen
    double stopped_seconds = 0;            // since the page's video last advanced (or the load)
    double advanced_seconds = 0;           // how far the page's video has advanced since the load
    std::string path;                      // the page's path
};

// The script to run at the start of every page: the watch, for pages of the site only.
std::string page_watch_start_script(const Endpoints& endpoints);

// Reads the watch of the page in `window`: no value when the page is not one of the site's or has no
// watch. Raises WindowError when the script cannot run.
std::optional<PageState> read_page_state(platform::WebWindow& window, const Endpoints& endpoints);

// The state from the watch's value (exposed for tests): no value for anything that is not a watch's
// value. Headers whose name or value could not be sent as they are (line breaks, odd characters), and
// headers that the worker sets itself or that a browser never lets a page set, are left out.
std::optional<PageState> page_state_from(const nlohmann::json& value);

// Whether the page whose state this is is the channel page of `login` (letter case aside).
bool shows_page_of(const PageState& state, const std::string& login);

// `headers` with the page's identity: each of the page's headers replaces the one of the same name
// (letter case aside) or is added, and the page's agent replaces the User-Agent.
HttpHeaders with_identity(HttpHeaders headers, const PageIdentity& identity);

// The origin ("scheme://host[:port]") of an absolute address; the address itself when it has no path.
std::string origin_of(const std::string& url);

}  // namespace lumbrake
