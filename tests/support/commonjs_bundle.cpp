/*
 * Turns a package on disk into one browser script. Starting from the package's entry file, a
 * worklist reads each module, finds the names it requires by text search, resolves them to paths
 * and queues those in turn. The modules are then written out as functions keyed by path, each with
 * its own table from name to path, and a small loader runs them on demand, beginning with the
 * entry.
 */
#include "tests/support/commonjs_bundle.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

namespace {

namespace fs = std::filesystem;

// The names in require("...") and require('...') calls of a module's text.
std::set<std::string> required_names(const std::string& text) {
    std::set<std::string> names;
    const std::string call = "require(";
    // A plain text search, not a parse: a call inside a comment is picked up too, while
    // require(variable) is skipped because no quote follows the bracket.
    for (auto at = text.find(call); at != std::string::npos; at = text.find(call, at + call.size())) {
        const std::size_t quote_at = at + call.size();
        if (quote_at >= text.size() || (text[quote_at] != '"' && text[quote_at] != '\'')) continue;
        const auto end = text.find(text[quote_at], quote_at + 1);
        // Names may have at most 199 characters, so that a stray quote does not take in a long
        // stretch of code.
        if (end == std::string::npos || end - quote_at > 200) continue;
        names.insert(text.substr(quote_at + 1, end - quote_at - 1));
    }
    return names;
}

std::optional<fs::path> as_file_or_folder(const fs::path& path) {
    if (fs::is_regular_file(path)) return path;
    fs::path with_js = path;
    // Appended rather than swapped in as the extension: lib/a.min is tried as lib/a.min.js, not
    // lib/a.js.
    with_js += ".js";
    if (fs::is_regular_file(with_js)) return with_js;
    if (fs::is_directory(path)) {
        if (fs::is_regular_file(path / "package.json")) {
            // Parsed without exceptions: malformed JSON gives a discarded value, which fails
            // is_object() and leaves index.js to be tried.
            const auto package = nlohmann::json::parse(read_file(path / "package.json"), nullptr, false);
            if (package.is_object() && package.contains("main") && package["main"].is_string()) {
                const fs::path main = (path / package["main"].get<std::string>()).lexically_normal();
                if (fs::is_regular_file(main)) return main;
                fs::path main_js = main;
                main_js += ".js";
                if (fs::is_regular_file(main_js)) return main_js;
                if (fs::is_regular_file(main / "index.js")) return main / "index.js";
            }
        }
        if (fs::is_regular_file(path / "index.js")) return path / "index.js";
    }
    return std::nullopt;
}

std::optional<fs::path> resolve(const fs::path& node_modules, const std::string& name, const fs::path& from) {
    if (name.rfind("./", 0) == 0 || name.rfind("../", 0) == 0) {
        // Normalised so that one file has one key: "../b/x.js" required from a/y.js becomes
        // b/x.js.
        return as_file_or_folder((from.parent_path() / name).lexically_normal());
    }
    return as_file_or_folder(node_modules / name);
}

}  // namespace

std::string commonjs_bundle(const fs::path& node_modules, const std::string& package, const std::string& global_name) {
    const auto entry = resolve(node_modules, package, node_modules / "entry");
    if (!entry) throw std::runtime_error("no package " + package + " in " + node_modules.string());

    std::map<std::string, std::pair<std::string, nlohmann::json>> modules;  // path: text, {name: path}
    std::vector<fs::path> pending{*entry};
    while (!pending.empty()) {
        const fs::path path = pending.back();
        pending.pop_back();
        // Several modules can queue the same path before it is read, and modules can require each
        // other in a circle; this check also ends the loop for those.
        if (modules.contains(path.string())) continue;
        std::string text = read_file(path);
        nlohmann::json requires_ = nlohmann::json::object();
        for (const auto& name : required_names(text)) {
            if (const auto found = resolve(node_modules, name, path)) {
                requires_[name] = found->string();
                pending.push_back(*found);
            }
        }
        modules[path.string()] = {std::move(text), std::move(requires_)};
    }

    // The loader stores a module in `loaded` before running it, so a circular require gets the
    // exports filled so far instead of recursing for ever. It returns module.exports after the
    // run, which lets a module replace the whole object.
    std::string script =
        "(function () {\n"
        "var definitions = {}, loaded = {};\n"
        "function load(path) {\n"
        "  if (loaded[path]) return loaded[path].exports;\n"
        "  var module = loaded[path] = { exports: {} };\n"
        "  var definition = definitions[path];\n"
        "  definition.run.call(module.exports, module, module.exports, function (name) {\n"
        "    return definition.requires[name] ? load(definition.requires[name]) : {};\n"
        "  });\n"
        "  return module.exports;\n"
        "}\n";
    for (const auto& [path, module] : modules) {
        const std::string key = nlohmann::json(path).dump();
        // The newline after the module's text keeps a closing // comment in it from swallowing the
        // braces.
        script += "definitions[" + key + "] = { requires: " + module.second.dump() +
                  ", run: function (module, exports, require) {\n" + module.first + "\n} };\n";
    }
    script += "window[" + nlohmann::json(global_name).dump() + "] = load(" + nlohmann::json(entry->string()).dump() +
              ");\n})();\n";
    return script;
}

}  // namespace lumbrake::testing
