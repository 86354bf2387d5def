/*
 * Works out the program's folders from GLib's user directories and the running program's own
 * location, creating none of them.
 */
#include "platform/folders.h"

#include <glib.h>

namespace lumbrake::platform {

std::filesystem::path executable_path() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

Folders user_folders() {
    // GLib owns the returned strings; the paths copy them, so nothing is freed here.
    const std::filesystem::path config = g_get_user_config_dir();
    const std::filesystem::path cache = g_get_user_cache_dir();
    const std::filesystem::path share = g_get_user_data_dir();
    Folders folders;
    folders.data = config / "quorvane" / "Lumbrake";
    folders.temp = cache / "quorvane" / "temp" / "Lumbrake";
    folders.webview = share / "quorvane" / "Lumbrake" / "webview";
    folders.autostart = config / "autostart";
    folders.resources = executable_path().parent_path() / "格式範本";
    return folders;
}

}  // namespace lumbrake::platform
