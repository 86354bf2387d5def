#include <algorithm>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "model/bridge/address_scheme.h"
#include "model/bridge/api.h"
#include "model/bridge/bridge_texts.h"
#include "model/bridge/image_data.h"
#include "model/settings/program_name.h"
#include "model/settings/settings_table.h"
#include "model/settings/startup.h"
#include "model/worker/channels/target_games.h"

namespace lumbrake {
namespace {

const char* const NOTICE_DOCUMENT = "版權宣告.pdf";

// Sets the panel state `field` (under `state_lock`) and the setting `key` to `value`, then saves the
// settings to `file`; `settings_lock` keeps it to one settings change and save at a time.
SaveReport store_text_setting(std::mutex& settings_lock, std::mutex& state_lock, Parameters& store,
                              const std::filesystem::path& file, const std::string& key, std::string& field,
                              const std::string& value) {
    std::lock_guard saving(settings_lock);
    {
        std::lock_guard state(state_lock);
        field = value;
    }
    store.parameters[key] = value;
    return store.save(file);
}

}  // namespace

void Api::save_games(const std::string& games_str) {
    log_save(store_text_setting(settings_mutex_, state_mutex_, PP, settings::file_in(context_.folders.data),
                                settings::target_games, target_games_, games_str));
    add_log("已更新設定目標遊戲: " + games_str);
    _browser_th->targets_changed();

    // The game of the channel being watched, not the one the latest rotation looked for: a rotation
    // that found no channel leaves the old channel playing.
    const auto current = _browser_th->watched_game();
    if (!current) return;
    if (TargetGames(games_str).contains(*current)) return;
    add_log("⚠️ 已取消目標遊戲 " + *current + "，即將切換頻道...");
    _browser_th->drop_watched_channel();
}

std::string Api::set_game_order(const std::string& value) {
    if (!settings::is_game_order(value)) throw std::invalid_argument("unknown order of games: " + value);
    log_save(store_text_setting(settings_mutex_, state_mutex_, PP, settings::file_in(context_.folders.data),
                                settings::game_order, game_order_, value));
    add_log("已更新遊戲順序: " + value);
    return value;
}

void Api::log_save(const SaveReport& saved) {
    if (saved.kept_copy) add_log("💡 原設定檔無法讀取，已另存為 " + saved.kept_copy->string());
    if (!saved.error.empty()) add_log("⚠️ 設定儲存失敗: " + saved.error);
}

void Api::toggle_browser(bool is_visible) {
    if (is_visible) {
        _browser_th->show_browser();
    } else {
        _browser_th->hide_browser();
    }
}

bool Api::toggle_startup(bool is_enabled) {
    SaveReport saved;
    std::optional<std::string> failure;
    bool now_enabled = false;
    {
        // The entry changes first; the setting follows only an entry that did, inside the same turn.
        std::lock_guard saving(settings_mutex_);
        failure = is_enabled ? startup(PROGRAM_NAME, context_.autostart)
                             : unstartup(PROGRAM_NAME, context_.autostart);
        if (!failure) {
            {
                std::lock_guard state(state_mutex_);
                startup_enabled = is_enabled;
            }
            PP.parameters[settings::start_at_login] = is_enabled;
            saved = PP.save(settings::file_in(context_.folders.data));
        }
        std::lock_guard state(state_mutex_);
        now_enabled = startup_enabled;
    }
    if (failure) {
        add_log(STARTUP_FAILED + *failure);
        return now_enabled;
    }
    log_save(saved);
    add_log(is_enabled ? "已啟用開機自動啟動。" : "已取消開機自動啟動。");
    return now_enabled;
}

nlohmann::ordered_json Api::get_images() {
    nlohmann::ordered_json images;
    images["logo"] = load_img(LOGO_FILE);
    images["copyright"] = load_img("版權宣告圖示.png");
    return images;
}

std::string Api::load_img(const std::string& name) const {
    return image_data_text(context_.folders.resources / name);
}

void Api::open_copyright() {
    try {
        const auto& folder = context_.folders.temp;
        std::filesystem::create_directories(folder);
        const auto copy = folder / NOTICE_DOCUMENT;
        if (!std::filesystem::exists(copy)) {
            const auto original = context_.folders.resources / NOTICE_DOCUMENT;
            // skip_existing: a copy made meanwhile by a second click is kept as it is.
            if (std::filesystem::copy_file(original, copy, std::filesystem::copy_options::skip_existing)) {
                std::filesystem::last_write_time(copy, std::filesystem::last_write_time(original));
            }
        }
        if (!context_.desktop) throw std::runtime_error("no desktop to open files with");
        context_.desktop->open_file(copy);
    } catch (const std::exception& e) {
        std::cout << "無法打開版權宣告檔案: " << e.what() << std::endl;
    }
}

void Api::open_url(const std::string& url) {
    // The bridge must not become a way to start other schemes or open local files.
    const std::string scheme = uri_scheme(url);
    if (scheme != "http" && scheme != "https") {
        throw std::invalid_argument("only http and https addresses are opened");
    }
    if (!context_.desktop) throw std::runtime_error("no desktop to open addresses with");
    context_.desktop->open_uri(url);
}

}  // namespace lumbrake
