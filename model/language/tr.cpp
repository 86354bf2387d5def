/*
 * Looks texts up in the language current at the moment of the call, falling back to the source,
 * and fills numbered placeholders in one left-to-right pass.
 */
#include "model/language/tr.h"

#include "model/language/catalogue.h"
#include "model/language/language.h"

namespace lumbrake {

std::string tr(std::string_view source) {
    if (current_language() == Language::en) {
        if (const std::string* translation = english_catalogue().find(source)) return *translation;
    }
    return std::string(source);
}

std::string fill_placeholders(std::string_view text, const std::vector<std::string>& values) {
    std::string filled;
    filled.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        std::size_t close = open + 1;
        std::size_t number = 0;
        // The cap stops the number from overflowing on a long run of digits.
        while (close < text.size() && text[close] >= '0' && text[close] <= '9' && number < 1000) {
            number = number * 10 + static_cast<std::size_t>(text[close] - '0');
            ++close;
        }
        filled.append(text.substr(at, open - at));
        // With two values, "{2}" is replaced, while "{0}", "{3}", "{}" and an unclosed "{1" fail
        // this test.
        if (close > open + 1 && close < text.size() && text[close] == '}' && number >= 1 && number <= values.size()) {
            filled.append(values[number - 1]);
            at = close + 1;
        } else {
            // Only the brace is copied and the scan resumes right after it, so "{{1}" still gets
            // its value.
            filled.push_back('{');
            at = open + 1;
        }
    }
    filled.append(text.substr(at));
    return filled;
}

}  // namespace lumbrake
