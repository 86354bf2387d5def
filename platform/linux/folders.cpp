/*
 * Works out where the program keeps its data, temporary files, web view data and autostart entry,
 * from the user folders GLib reports, and finds its resources from the place of the running
 * executable. Paths are only composed and tested here; no folder is created.
 */
#include "platform/folders.h"

#include <glib.h>

namespace lumbrake::platform {

std::filesystem::path executable_path() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path resource_folder(const std::filesystem::path& program_folder) {
    const std::filesystem::path beside = program_folder / "格式範本";
    std::error_code error;
    // The error_code overload makes a folder that is missing or cannot be examined count as absent
    // instead of throwing.
    if (std::filesystem::is_directory(beside, error)) return beside;
    const std::filesystem::path installed = (program_folder / LUMBRAKE_INSTALLED_RESOURCES).lexically_normal();
    if (std::filesystem::is_directory(installed, error)) return installed;
    return beside;
}

Folders user_folders() {
    const std::filesystem::path config = g_get_user_config_dir();
    const std::filesystem::path cache = g_get_user_cache_dir();
    const std::filesystem::path share = g_get_user_data_dir();
    Folders folders;
    folders.data = config / "quorvane" / "Lumbrake";
    folders.temp = cache / "quorvane" / "temp" / "Lumbrake";
    folders.webview = share / "quorvane" / "Lumbrake" / "webview";
    folders.autostart = config / "autostart";
    folders.resources = resource_folder(executable_path().parent_path());
    return folders;
}

}  // namespace lumbrake::platform
