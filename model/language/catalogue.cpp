/*
 * Decodes the bytes of a message catalogue into a sorted map that lookups then read. The reader
 * settles the byte order from the first word, and each later number goes through it with a bounds
 * check. The constructor walks two parallel tables, where descriptor i of one gives a source and
 * descriptor i of the other its translation. Bad bytes throw part-way, so no half-filled catalogue
 * comes into being.
 */
#include "model/language/catalogue.h"

#include <cstdint>
#include <stdexcept>

namespace lumbrake {

namespace language {
extern const std::string EN_CATALOGUE;
}

namespace {

constexpr std::uint32_t MO_MAGIC = 0x950412de;
constexpr std::uint32_t MO_MAGIC_SWAPPED = 0xde120495;

class MoReader {
public:
    explicit MoReader(std::string_view bytes) : bytes_(bytes) {
        // Read raw because swapped_ is not settled yet; input shorter than 4 bytes already throws
        // here.
        const std::uint32_t magic = raw_word(0);
        if (magic == MO_MAGIC_SWAPPED) {
            swapped_ = true;
        } else if (magic != MO_MAGIC) {
            throw std::runtime_error("not a message catalogue (magic number)");
        }
    }

    std::uint32_t word(std::size_t offset) const {
        const std::uint32_t value = raw_word(offset);
        if (!swapped_) return value;
        return (value >> 24) | ((value >> 8) & 0xff00u) | ((value << 8) & 0xff0000u) | (value << 24);
    }

    // The text described at `descriptor`: its length, then its offset.
    std::string_view text(std::size_t descriptor) const {
        const std::size_t length = word(descriptor);
        const std::size_t offset = word(descriptor + 4);
        // The offset is tested first so that the subtraction cannot wrap. In 100 bytes, offset 90
        // with length 10 passes and length 11 throws.
        if (offset > bytes_.size() || length > bytes_.size() - offset) {
            throw std::runtime_error("a message catalogue's text lies beyond its end");
        }
        return bytes_.substr(offset, length);
    }

private:
    std::uint32_t raw_word(std::size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < 4) {
            throw std::runtime_error("a message catalogue's table lies beyond its end");
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // Assembled lowest byte first, so the result does not depend on the host's byte order.
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[offset + i])) << (8 * i);
        }
        return value;
    }

    std::string_view bytes_;
    bool swapped_ = false;
};

}  // namespace

Catalogue::Catalogue(std::string_view mo_bytes) {
    const MoReader mo(mo_bytes);
    const std::size_t count = mo.word(8);
    const std::size_t sources = mo.word(12);
    const std::size_t translations = mo.word(16);
    // A descriptor takes 8 bytes, so 800 bytes hold at most 100; a larger count is refused before
    // the loop.
    if (count > mo_bytes.size() / 8) throw std::runtime_error("a message catalogue's table lies beyond its end");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view source = mo.text(sources + 8 * i);
        const std::string_view translation = mo.text(translations + 8 * i);
        // The header (an empty source), plural forms (a NUL between the forms) and empty translations
        // are not texts the program looks up.
        if (source.empty() || translation.empty() || source.find('\0') != std::string_view::npos) continue;
        // Copies both texts, so the map does not need mo_bytes afterwards; for a repeated source
        // the first translation stays.
        entries_.emplace(std::string(source), std::string(translation));
    }
}

const std::string* Catalogue::find(std::string_view source) const {
    const auto found = entries_.find(source);
    return found == entries_.end() ? nullptr : &found->second;
}

const Catalogue& english_catalogue() {
    // Built at the first call, and only once even when threads race; if the constructor throws,
    // the next call tries again.
    static const Catalogue catalogue(language::EN_CATALOGUE);
    return catalogue;
}

}  // namespace lumbrake
