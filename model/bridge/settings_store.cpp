/*
 * Reads the settings file into a JSON map and typed fields, then changes both together. The map
 * and its file are touched under save_mutex_, the typed fields under values_mutex_ once
 * construction is over. Code that needs both takes save_mutex_ first; taking them the other way
 * round could deadlock. A typed field changes before its save, and nothing here takes it back when
 * the save reports an error.
 */
#include "model/bridge/settings_store.h"

#include <stdexcept>

#include "model/bridge/bridge_texts.h"
#include "model/json/json_truth.h"
#include "model/language/language.h"
#include "model/language/tr.h"
#include "model/settings/settings_table.h"
#include "platform/files.h"

namespace lumbrake {

namespace {

// The target games text; a value of another kind in the file gives the default.
std::string target_games_setting(const nlohmann::ordered_json& parameters) {
    auto found = parameters.find(settings::target_games);
    // The kind is tested before get, which throws on a value that is not a text: a stored 5 gives
    // the default instead of ending construction.
    if (found == parameters.end() || !found->is_string()) {
        return settings::default_of(settings::target_games).get<std::string>();
    }
    return found->get<std::string>();
}

// The order of games; anything but the known values reads as the default, "rotate".
std::string game_order_setting(const nlohmann::ordered_json& parameters) {
    const auto found = parameters.find(settings::game_order);
    // The order of the tests matters: found may be read only when it is not end(), and taken as a
    // text only when it is one.
    if (found != parameters.end() && found->is_string() && settings::is_game_order(found->get<std::string>())) {
        return found->get<std::string>();
    }
    return settings::game_orders.front();
}

// A text setting; a value of another kind in the file gives its default.
std::string text_setting(const nlohmann::ordered_json& parameters, const std::string& key) {
    const auto found = parameters.find(key);
    if (found == parameters.end() || !found->is_string()) return settings::default_of(key).get<std::string>();
    return found->get<std::string>();
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path data_folder, LogLine log)
    : file_(settings::file_in(data_folder)), log_(std::move(log)) {
    platform::create_owner_only_folders(data_folder);
    if (const auto unreadable = PP.read(file_)) {
        // Told in the panel too: the user's settings are not in use, and the first save keeps the file.
        log_(tr(SETTINGS_UNREADABLE, file_.string(), *unreadable));
    }
    // No lock is taken from here on: other threads cannot use the store before its constructor
    // returns.
    target_games_ = target_games_setting(PP.parameters);
    game_order_ = game_order_setting(PP.parameters);
    // A value of another kind in the file counts by its truth rather than stopping the program.
    startup_enabled =
        PP.parameters.contains(settings::start_at_login) && is_set(PP.parameters[settings::start_at_login]);
    earn_hours_ = text_setting(PP.parameters, settings::earn_hours);
    // The key is looked for first because operator[] on this non-const map would add a null entry
    // for a missing one.
    paused_ = PP.parameters.contains(settings::paused) && is_set(PP.parameters[settings::paused]);
    skip_channels_ = text_setting(PP.parameters, settings::skip_channels);
    skip_drops_ = text_setting(PP.parameters, settings::skip_drops);
    when_idle_ = text_setting(PP.parameters, settings::when_idle);
    // Only the typed field is corrected. The map keeps the stored value, so parameters() still
    // shows it until the setting is changed.
    if (!settings::is_when_idle(when_idle_)) when_idle_ = settings::when_idle_choices.front();
    idle_channels_ = text_setting(PP.parameters, settings::idle_channels);
    language_ = text_setting(PP.parameters, settings::language);
    // An unknown code becomes empty, which LanguageSwitch reads as no choice made yet.
    if (!language_of_code(language_)) language_.clear();
}

// Gives a copy made under the lock, so the caller's text stays whole while another thread stores a
// new one. The other getters of typed texts work the same way.
std::string SettingsStore::earn_hours() const {
    std::lock_guard lock(values_mutex_);
    return earn_hours_;
}

bool SettingsStore::paused() const {
    std::lock_guard lock(values_mutex_);
    return paused_;
}

std::string SettingsStore::skip_channels() const {
    std::lock_guard lock(values_mutex_);
    return skip_channels_;
}

std::string SettingsStore::skip_drops() const {
    std::lock_guard lock(values_mutex_);
    return skip_drops_;
}

std::string SettingsStore::when_idle() const {
    std::lock_guard lock(values_mutex_);
    return when_idle_;
}

std::string SettingsStore::idle_channels() const {
    std::lock_guard lock(values_mutex_);
    return idle_channels_;
}

void SettingsStore::set_earn_hours(const std::string& text) {
    log_save(store_text(settings::earn_hours, earn_hours_, text));
    log_(text.empty() ? tr("已更新掛機時段: 全天") : tr("已更新掛機時段: {1}", text));
}

// The same turn as store_text, written out because the value is a bool. The report is declared
// outside the block so that it can be logged once both locks are released.
void SettingsStore::set_paused(bool paused) {
    SaveReport saved;
    {
        std::lock_guard saving(save_mutex_);
        {
            std::lock_guard values(values_mutex_);
            paused_ = paused;
        }
        saved = save_locked(settings::paused, paused);
    }
    log_save(saved);
}

void SettingsStore::set_skip_channels(const std::string& text) {
    log_save(store_text(settings::skip_channels, skip_channels_, text));
    log_(tr("已更新略過的頻道: {1}", text));
}

void SettingsStore::set_skip_drops(const std::string& text) {
    log_save(store_text(settings::skip_drops, skip_drops_, text));
    log_(tr("已更新略過的掉寶: {1}", text));
}

void SettingsStore::set_when_idle(const std::string& choice) {
    // Checked before anything is stored, so a refused choice leaves field, map and file as they
    // were.
    if (!settings::is_when_idle(choice)) throw std::invalid_argument("unknown choice for nothing to earn: " + choice);
    log_save(store_text(settings::when_idle, when_idle_, choice));
    log_(choice == "rest" ? tr("已更新無掉寶可賺時: 休息") : tr("已更新無掉寶可賺時: 看台賺點數"));
}

void SettingsStore::set_idle_channels(const std::string& text) {
    log_save(store_text(settings::idle_channels, idle_channels_, text));
    log_(tr("已更新賺點數的頻道: {1}", text));
}

std::string SettingsStore::language() const {
    std::lock_guard lock(values_mutex_);
    return language_;
}

void SettingsStore::set_language(const std::string& code) {
    if (!language_of_code(code)) throw std::invalid_argument("unknown language: " + code);
    log_save(store_text(settings::language, language_, code));
}

std::string SettingsStore::target_games() const {
    std::lock_guard lock(values_mutex_);
    return target_games_;
}

std::string SettingsStore::game_order() const {
    std::lock_guard lock(values_mutex_);
    return game_order_;
}

bool SettingsStore::start_at_login() const {
    std::lock_guard lock(values_mutex_);
    return startup_enabled;
}

// This setting has no typed field. It is read from the map under save_mutex_, so unlike the typed
// getters this one waits for a save in progress.
std::string SettingsStore::webhook_url() const {
    std::lock_guard lock(save_mutex_);
    const auto found = PP.parameters.find(settings::webhook_url);
    if (found == PP.parameters.end() || !found->is_string()) return "";
    return found->get<std::string>();
}

nlohmann::ordered_json SettingsStore::parameters() const {
    std::lock_guard lock(save_mutex_);
    return PP.parameters;
}

SaveReport SettingsStore::save_locked(const std::string& key, nlohmann::ordered_json value) {
    PP.parameters[key] = std::move(value);
    return PP.save(file_);
}

// One save can give both lines, and a report with neither a copy nor an error gives none.
void SettingsStore::log_save(const SaveReport& saved) {
    if (saved.kept_copy) log_(tr("💡 原設定檔無法讀取，已另存為 {1}", saved.kept_copy->string()));
    if (!saved.error.empty()) log_(tr("⚠️ 設定儲存失敗: {1}", saved.error));
}

// value_field refers to one of the typed fields; callers pass it without a lock, and it is written
// under values_mutex_ here. Holding save_mutex_ over both steps keeps field and map in step: if
// one thread stores "a" and another "b", whichever gets the lock second sets both.
SaveReport SettingsStore::store_text(const std::string& key, std::string& value_field, const std::string& value) {
    std::lock_guard saving(save_mutex_);
    {
        std::lock_guard values(values_mutex_);
        value_field = value;
    }
    return save_locked(key, value);
}

void SettingsStore::set_target_games(const std::string& text) {
    log_save(store_text(settings::target_games, target_games_, text));
    log_(tr("已更新設定目標遊戲: {1}", text));
}

void SettingsStore::set_game_order(const std::string& order) {
    if (!settings::is_game_order(order)) throw std::invalid_argument("unknown order of games: " + order);
    log_save(store_text(settings::game_order, game_order_, order));
    log_(tr("已更新遊戲順序: {1}", order));
}

void SettingsStore::set_webhook_url(const std::string& url, const std::function<void()>& along) {
    SaveReport saved;
    {
        std::lock_guard saving(save_mutex_);
        // Runs with save_mutex_ held, so it must not call webhook_url, parameters or a setter of
        // this store, which would lock the same mutex again. If it throws, the address is neither
        // stored nor saved.
        if (along) along();
        saved = save_locked(settings::webhook_url, url);
    }
    log_save(saved);
}

SettingsStore::Switched SettingsStore::set_start_at_login(
    bool enabled, const std::function<std::optional<std::string>()>& change_entry) {
    Switched switched;
    SaveReport saved;
    {
        // The entry changes first; the setting follows only an entry that did, inside the same turn.
        std::lock_guard saving(save_mutex_);
        // Also runs under save_mutex_, with the same limit on calling back. It must hold a
        // function, as it is called without a test.
        switched.failure = change_entry();
        if (!switched.failure) {
            {
                std::lock_guard values(values_mutex_);
                startup_enabled = enabled;
            }
            saved = save_locked(settings::start_at_login, enabled);
        }
        std::lock_guard values(values_mutex_);
        // Read back rather than copied from the argument: with the setting false, a request for
        // true whose entry change fails gives enabled = false.
        switched.enabled = startup_enabled;
    }
    log_save(saved);
    return switched;
}

}  // namespace lumbrake
