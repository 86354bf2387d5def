#include "model/bridge/account_board.h"

#include <algorithm>

#include "model/language/tr.h"

namespace lumbrake {

namespace {

std::string state_text(AccountBoard::State state, const std::string& channel) {
    switch (state) {
        case AccountBoard::State::starting: return tr("準備中");
        case AccountBoard::State::needs_sign_in: return tr("需要登入");
        case AccountBoard::State::earning: return tr("掉寶中：{1}", channel);
        case AccountBoard::State::resting: return tr("暫無可掉寶");
        case AccountBoard::State::paused: return tr("已暫停");
    }
    return "";
}

}  // namespace

void AccountBoard::set(const std::vector<Account>& accounts) {
    std::lock_guard lock(mutex_);
    std::vector<Entry> entries;
    for (const Account& account : accounts) {
        const auto known = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const Entry& entry) { return entry.account.id == account.id; });
        Entry entry = known == entries_.end() ? Entry{} : *known;
        entry.account = account;
        if (account.paused) {
            entry.state = State::paused;
        } else if (entry.state == State::paused) {
            entry.state = State::starting;
        }
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
}

void AccountBoard::named(const std::string& id, const std::string& display_name) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.account.id == id) entry.display_name = display_name;
    }
}

void AccountBoard::state(const std::string& id, State state, const std::string& channel) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.account.id != id || entry.account.paused) continue;
        entry.state = state;
        entry.channel = channel;
    }
}

std::string AccountBoard::name_locked(const Entry& entry, std::size_t place) const {
    if (!entry.display_name.empty()) return entry.display_name;
    if (!entry.account.login.empty()) return entry.account.login;
    return tr("帳號 {1}", place + 1);
}

std::string AccountBoard::name(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (std::size_t place = 0; place < entries_.size(); ++place) {
        if (entries_[place].account.id == id) return name_locked(entries_[place], place);
    }
    return "";
}

std::string AccountBoard::label(const std::string& id) const {
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() < 2) return "";
    }
    const std::string named = name(id);
    return named.empty() ? "" : "[" + named + "] ";
}

nlohmann::ordered_json AccountBoard::chips() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json chips = nlohmann::ordered_json::array();
    for (std::size_t place = 0; place < entries_.size(); ++place) {
        const Entry& entry = entries_[place];
        chips.push_back({{"id", entry.account.id},
                         {"name", name_locked(entry, place)},
                         {"state", state_text(entry.state, entry.channel)},
                         {"paused", entry.account.paused}});
    }
    return chips;
}

std::string AccountBoard::summary() const {
    std::lock_guard lock(mutex_);
    if (entries_.size() < 2) return "";
    const auto earning = std::count_if(entries_.begin(), entries_.end(),
                                       [](const Entry& entry) { return entry.state == State::earning; });
    return tr("{1} 個帳號掉寶中", earning);
}

std::size_t AccountBoard::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace lumbrake
