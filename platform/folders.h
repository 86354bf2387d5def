#pragma once

#include <filesystem>

namespace lumbrake::platform {

// Where the program keeps and finds its files. Tests give their own temporary folders.
struct Folders {
    std::filesystem::path data;       // holds data.json
    std::filesystem::path temp;       // holds the copy of the notice document
    std::filesystem::path resources;  // the folder "格式範本" next to the program
    std::filesystem::path webview;    // the web views' persistent cookies and site storage
    std::filesystem::path autostart;  // the desktop's autostart folder
};

// The user's folders, following the XDG base-directory rules:
// data      $XDG_CONFIG_HOME/quorvane/Lumbrake/
// temp      $XDG_CACHE_HOME/quorvane/temp/Lumbrake/
// webview   $XDG_DATA_HOME/quorvane/Lumbrake/webview/
// autostart $XDG_CONFIG_HOME/autostart/
// resources see resource_folder, for the folder of the running program.
Folders user_folders();

// The resource folder "格式範本" of a program in `program_folder`: beside the program (the build
// tree) or, when there is none there, in the data folder of its installation (share/lumbrake/).
std::filesystem::path resource_folder(const std::filesystem::path& program_folder);

// The real path of the running program.
std::filesystem::path executable_path();

}  // namespace lumbrake::platform
