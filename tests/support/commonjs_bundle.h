#pragma once

#include <filesystem>
#include <string>

namespace lumbrake::testing {

// One page script made of a CommonJS package and every module it requires, found in a node_modules
// folder as Node finds them (relative paths, "<package>/<path>", a package's "main", index.js). Each
// module runs once, when it is first required; a name found nowhere gives an empty object (the
// packages here only ask for Node's own modules where they look whether they run in Node). The script
// puts the package's exports at window[<global_name>]. Raises std::runtime_error when the package is
// not there.
std::string commonjs_bundle(const std::filesystem::path& node_modules, const std::string& package,
                            const std::string& global_name);

}  // namespace lumbrake::testing
