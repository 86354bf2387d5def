#include "platform/gtk/web_stores.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/files.h"

namespace lumbrake::platform::gtk {

namespace {

// A sign-in lives in these folders: they are made private whenever the store is made (at every
// start for the toolkit's own), which also mends an install whose folders were made readable by
// others. What cannot be mended is said on standard output; the program goes on.
void keep_private(const std::filesystem::path& storage, const std::filesystem::path& data,
                  const std::filesystem::path& cache) {
    std::error_code error;
    for (const auto& folder : {data, cache}) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            throw std::runtime_error("cannot create the web view storage folder " + folder.string() + ": " +
                                     error.message());
        }
    }
    const std::vector<std::string> failures = make_private(storage);
    constexpr std::size_t TOLD_FAILURES = 5;
    for (std::size_t i = 0; i < failures.size() && i < TOLD_FAILURES; ++i) {
        std::cout << "web data folder: " << failures[i] << std::endl;
    }
    if (failures.size() > TOLD_FAILURES) {
        std::cout << "web data folder: " << failures.size() - TOLD_FAILURES << " more entries not private"
                  << std::endl;
    }
}

WebKitWebContext* persistent_context(const std::filesystem::path& storage) {
    keep_private(storage, storage / "data", storage / "cache");
    const std::string data = (storage / "data").string();
    const std::string cache = (storage / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    const std::string cookies = (storage / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace

std::filesystem::path WebStores::store_name(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path name = std::filesystem::absolute(folder, error);
    if (error) name = folder;  // no working folder: the path as given is the best name there is
    // Links on the way resolved, so that one folder is one store however it is named; the part that
    // does not exist yet is taken as written.
    std::filesystem::path resolved = std::filesystem::weakly_canonical(name, error);
    if (!error) name = std::move(resolved);
    name = name.lexically_normal();
    if (name.filename().empty() && name != name.root_path()) name = name.parent_path();  // "store/"
    return name;
}

WebStores::WebStores(const std::filesystem::path& own_folder)
    : own_name_(store_name(own_folder)), own_context_(persistent_context(own_folder)) {}

WebStores::~WebStores() {
    for (auto& [name, store] : stores_) g_object_unref(store.context);
    g_object_unref(own_context_);
}

WebStores::Taken WebStores::take(const std::optional<std::filesystem::path>& folder) {
    if (!folder || folder->empty()) return {own_context_, std::nullopt};
    std::filesystem::path name = store_name(*folder);
    if (name == own_name_) return {own_context_, std::nullopt};
    auto found = stores_.find(name);
    if (found == stores_.end()) found = stores_.emplace(name, Store{persistent_context(name), 0}).first;
    ++found->second.windows;
    return {found->second.context, std::move(name)};
}

void WebStores::give_back(const std::filesystem::path& store) {
    const auto found = stores_.find(store);
    if (found != stores_.end() && found->second.windows > 0) --found->second.windows;
}

WebStores::Release WebStores::release(const std::filesystem::path& folder, std::function<void()> once_ended) {
    const std::filesystem::path name = store_name(folder);
    if (name == own_name_) return Release::own;
    const auto found = stores_.find(name);
    if (found == stores_.end()) return Release::unknown;
    if (found->second.windows > 0) return Release::in_use;
    WebKitWebContext* const context = found->second.context;
    stores_.erase(found);
    // Told when GLib finalizes the context; a context that the engine never ends keeps this small
    // closure with it.
    g_object_weak_ref(
        G_OBJECT(context),
        [](gpointer data, GObject*) {
            std::unique_ptr<std::function<void()>> told(static_cast<std::function<void()>*>(data));
            (*told)();
        },
        new std::function<void()>(std::move(once_ended)));
    g_object_unref(context);
    return Release::let_go;
}

}  // namespace lumbrake::platform::gtk
