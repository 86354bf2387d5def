#include "model/worker/page/quality_preference.h"

#include "model/json/json_text.h"

namespace lumbrake {

namespace {

// Twitch's player keeps the viewer's choice under this key; "160p30" is its lowest rendition.
const std::string QUALITY_KEY = "video-quality";
const std::string LOWEST_QUALITY = R"({"default":"160p30"})";

}  // namespace

std::string lowest_quality_script(const std::string& site_root) {
    // The site root is the site's origin (scheme, host and port, no path): other origins are left alone.
    return "(function () {\n"
           "  try {\n"
           "    if (location.origin !== " + json_string_literal(site_root) + ") return;\n"
           "    localStorage.setItem(" + json_string_literal(QUALITY_KEY) + ", " + json_string_literal(LOWEST_QUALITY) + ");\n"
           "  } catch (error) {\n"
           "    // Storage turned off for the site: the player chooses as it would.\n"
           "  }\n"
           "})();\n";
}

}  // namespace lumbrake
