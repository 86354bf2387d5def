#pragma once

#include <string>

namespace lumbrake {

// A script for the worker window's pages, run before the site's own scripts: on the site's own origin
// it stores the player's quality preference as the lowest rendition, so that the stream nobody watches
// costs as little bandwidth and CPU as it can. A site that ignores the preference plays as before.
std::string lowest_quality_script(const std::string& site_root);

}  // namespace lumbrake
