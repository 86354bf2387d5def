#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

typedef struct _WebKitWebContext WebKitWebContext;

namespace lumbrake::platform::gtk {

// The web data stores of the toolkit's windows. Each is a web context on a persistent website data
// manager whose data, cache and cookies live in a folder of its own, kept private; windows of one
// store share its cookies, site storage, cache and engine processes, windows of two stores share
// none of them. The toolkit's own store lives as long as this object; every other is made when a
// window first takes it and lives until it is released. Loop thread only.
class WebStores {
public:
    // Makes the toolkit's own store in `own_folder` at once (a failure raises std::runtime_error).
    explicit WebStores(const std::filesystem::path& own_folder);
    ~WebStores();

    WebStores(const WebStores&) = delete;
    WebStores& operator=(const WebStores&) = delete;

    // What a window takes: its pages' context (owned by the stores: the window's view holds its own
    // reference) and the store it counts for, to give back when the window goes (empty: the own
    // store, which is not counted).
    struct Taken {
        WebKitWebContext* context;
        std::optional<std::filesystem::path> store;
    };
    // The store for a window given `folder` (WindowOptions::storage), made when there is none yet,
    // its folder laid out and made private; a folder that cannot be made raises std::runtime_error.
    Taken take(const std::optional<std::filesystem::path>& folder);
    // A window that took `store` is gone.
    void give_back(const std::filesystem::path& store);

    enum class Release {
        let_go,   // the store's context was let go
        unknown,  // no store was made from that folder (or it was let go already): nothing to do
        in_use,   // a window still uses it: kept
        own,      // the toolkit's own store: kept
    };
    // Lets the store made from `folder` go, unless it is in use or the own one. Its context ends when
    // the last view that holds it has ended too (at once, once its windows are destroyed and their
    // pages' last calls settled): `once_ended` is called then, on the loop thread, during this call
    // or later; never when the store is kept.
    Release release(const std::filesystem::path& folder, std::function<void()> once_ended);

private:
    struct Store {
        WebKitWebContext* context = nullptr;
        int windows = 0;  // the windows that took it and are not gone
    };
    // The name that the stores are known by: the folder's absolute path with links resolved.
    static std::filesystem::path store_name(const std::filesystem::path& folder);

    std::filesystem::path own_name_;
    WebKitWebContext* own_context_ = nullptr;
    std::map<std::filesystem::path, Store> stores_;
};

}  // namespace lumbrake::platform::gtk
