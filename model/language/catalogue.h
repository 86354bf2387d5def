#pragma once

#include <map>
#include <string>
#include <string_view>

namespace lumbrake {

// A gettext message catalogue (the .mo file that msgfmt makes) read into memory: each source text
// with its translation. Entries without a translation, the header and plural forms are left out.
class Catalogue {
public:
    Catalogue() = default;
    // Reads the bytes of a .mo file, in either byte order. Raises std::runtime_error for bytes that
    // are not one (a wrong magic number, a table or text beyond the end).
    explicit Catalogue(std::string_view mo_bytes);

    // The translation of `source`; null when the catalogue has none.
    const std::string* find(std::string_view source) const;
    const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

private:
    std::map<std::string, std::string, std::less<>> entries_;
};

// The English catalogue built from po/en.po into the program.
const Catalogue& english_catalogue();

}  // namespace lumbrake
