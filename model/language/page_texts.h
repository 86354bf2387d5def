#pragma once

#include <nlohmann/json.hpp>

#include "model/language/language.h"

namespace lumbrake {

// The panel page's table of texts in `language`: {source: translation} for every text of the
// catalogue; empty for Traditional Chinese, whose texts are the page's own.
nlohmann::ordered_json page_texts(Language language);

}  // namespace lumbrake
