/*
 * Copies the English catalogue into a JSON object keyed by source text; another language gets an
 * empty object, not null.
 */
#include "model/language/page_texts.h"

#include "model/language/catalogue.h"

namespace lumbrake {

nlohmann::ordered_json page_texts(Language language) {
    nlohmann::ordered_json table = nlohmann::ordered_json::object();
    if (language == Language::en) {
        for (const auto& [source, translation] : english_catalogue().entries()) table[source] = translation;
    }
    return table;
}

}  // namespace lumbrake
