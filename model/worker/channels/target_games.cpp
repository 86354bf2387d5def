/*
 * Splits a comma-separated text into names and compares names by a folded key instead of by their
 * bytes. UTF-8 is decoded here one code point at a time, so that white space beyond ASCII is
 * recognised; both the trimming and the key rest on that decoder. The stored names keep their
 * typed form, and keys are worked out anew at each comparison.
 */
#include "model/worker/channels/target_games.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/text.h"

namespace lumbrake {

namespace {

// The characters that count as white space: the ASCII ones, the information separators, and the
// Unicode separators and spaces.
constexpr std::array<std::uint32_t, 29> WHITE_SPACE{
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
    0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(std::uint32_t code) {
    return std::find(WHITE_SPACE.begin(), WHITE_SPACE.end(), code) != WHITE_SPACE.end();
}

std::uint32_t byte_at(std::string_view text, std::size_t i) {
    // Where char is signed, a byte from 0x80 up would widen to a huge value without this cast, and
    // the range tests on the lead byte would fail.
    return static_cast<unsigned char>(text[i]);
}

// The code point that starts at `i` and its length in bytes; a malformed sequence reads as one byte
// that is no white space.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
    const std::uint32_t lead = byte_at(text, i);
    std::size_t length = 1;
    std::uint32_t code = lead;
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
        code = lead & 0x07U;
    } else {
        // A stray byte must not pass through as its own value: a lone 0x85 or 0xA0 would match
        // WHITE_SPACE.
        return {lead < 0x80 ? lead : 0xFFFFFFFFU, 1};
    }
    if (i + length > text.size()) return {0xFFFFFFFFU, 1};
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint32_t next = byte_at(text, i + k);
        if ((next & 0xC0U) != 0x80U) return {0xFFFFFFFFU, 1};
        // Each following byte adds six bits: E3 80 80 starts as 3, becomes 0xC0, then 0x3000, the
        // ideographic space.
        code = (code << 6) | (next & 0x3FU);
    }
    return {code, length};
}

// Where the code point that ends just before `end` starts.
std::size_t start_before(std::string_view text, std::size_t end) {
    // `end` must be above 0. The loop steps back over at most three continuation bytes, the most a
    // four-byte sequence has.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (byte_at(text, start) & 0xC0U) == 0x80U) --start;
    return start;
}

}  // namespace

std::string_view strip_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [code, length] = decode_at(text, begin);
        if (!is_white_space(code)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = start_before(text, end);
        const auto [code, length] = decode_at(text, start);
        // The decoded length must reach exactly to `end`. For the bytes 20 80 the step back lands
        // on the space, whose length 1 falls short of 2, so the stray byte stays.
        if (start + length != end || !is_white_space(code)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string game_key(std::string_view name) {
    const std::string folded = platform::utf8_casefold(strip_white_space(name));
    // Every run of white space inside the name reads as one space.
    std::string key;
    bool in_space = false;
    for (std::size_t i = 0; i < folded.size();) {
        const auto [code, length] = decode_at(folded, i);
        if (is_white_space(code)) {
            in_space = true;
        } else {
            // The space is written only once another character follows, so a run of three gives
            // one space and a run at the end gives none.
            if (in_space) key += ' ';
            in_space = false;
            key.append(folded, i, length);
        }
        i += length;
    }
    return key;
}

bool same_game(std::string_view a, std::string_view b) { return game_key(a) == game_key(b); }

TargetGames::TargetGames(std::string_view text) {
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece =
            strip_white_space(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        // "A, ,B," gives A and B: the blank piece and the empty one after the last comma are both
        // dropped here.
        if (!piece.empty()) names_.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

bool TargetGames::contains(std::string_view game) const {
    return std::any_of(names_.begin(), names_.end(), [&](const std::string& name) { return same_game(name, game); });
}

std::vector<std::string> TargetGames::among(const std::vector<std::string>& games) const {
    std::vector<std::string> found;
    // Looping over the targets on the outside keeps their order; a target typed twice is found
    // twice.
    for (const std::string& name : names_) {
        if (std::any_of(games.begin(), games.end(), [&](const std::string& game) { return same_game(name, game); })) {
            found.push_back(name);
        }
    }
    return found;
}

std::string twitch_name_of(const std::string& name, const std::vector<std::string>& twitch_names) {
    for (const std::string& twitch : twitch_names) {
        if (same_game(name, twitch)) return twitch;
    }
    return name;
}

}  // namespace lumbrake
