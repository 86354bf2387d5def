#include "model/worker/twitch/gql_pace.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace lumbrake {

namespace {

// The shortest sleep for the window: rounding may leave a wait of almost nothing, which would not
// move a clock on at all.
constexpr double SHORTEST_SLEEP = 0.001;

// A token whose stop is requested: a wait on the clock with it returns at once, telling only whether
// the clock has been interrupted.
std::stop_token stopped() {
    static const std::stop_source source = [] {
        std::stop_source made;
        made.request_stop();
        return made;
    }();
    return source.get_token();
}

}  // namespace

GqlPace::Turn::Turn(GqlPace* pace, std::string account, double began)
    : pace_(pace), account_(std::move(account)), began_(began) {}

GqlPace::Turn::Turn(Turn&& other) noexcept
    : pace_(std::exchange(other.pace_, nullptr)), account_(std::move(other.account_)), began_(other.began_) {}

GqlPace::Turn& GqlPace::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        end();
        pace_ = std::exchange(other.pace_, nullptr);
        account_ = std::move(other.account_);
        began_ = other.began_;
    }
    return *this;
}

GqlPace::Turn::~Turn() { end(); }

void GqlPace::Turn::end() {
    if (GqlPace* pace = std::exchange(pace_, nullptr)) pace->end_turn(account_);
}

GqlPace::GqlPace(std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {}

GqlPace::Turn GqlPace::take_turn(const std::string& account, std::stop_token also_ends) {
    std::string holder = account;  // copied first: nothing below fails once the turn is given
    std::unique_lock lock(mutex_);
    refuse_if_ended(also_ends);
    // The account's own turn first: one request at a time, whichever thread asks.
    while (busy_.contains(account)) {
        wait_for_change(lock, also_ends);
        refuse_if_ended(also_ends);
    }
    busy_.insert(account);
    const std::uint64_t ticket = next_ticket_++;
    double began = 0;
    try {
        queue_.push_back(ticket);
        // Then the common window, in the order of asking: only the first in the queue sleeps on the
        // clock, the others wait for it to be given its turn.
        while (queue_.front() != ticket) {
            wait_for_change(lock, also_ends);
            refuse_if_ended(also_ends);
        }
        for (;;) {
            const double now = clock_->monotonic();
            while (!began_.empty() && now - began_.front() >= WINDOW_SECONDS) began_.pop_front();
            if (began_.size() < REQUESTS_PER_WINDOW) {
                began_.push_back(now);
                began = now;
                break;
            }
            const double wait = std::max(began_.front() + WINDOW_SECONDS - now, SHORTEST_SLEEP);
            lock.unlock();
            const bool kept = clock_->wait(wait, also_ends);
            lock.lock();
            if (!kept && !interrupted_) {
                interrupted_ = true;
                ++changes_;
                changed_.notify_all();
            }
            refuse_if_ended(also_ends);
        }
    } catch (...) {
        // Refused (or out of memory): the account and the queue are free again for the others.
        busy_.erase(account);
        if (const auto queued = std::find(queue_.begin(), queue_.end(), ticket); queued != queue_.end()) {
            queue_.erase(queued);
        }
        ++changes_;
        changed_.notify_all();
        throw;
    }
    queue_.pop_front();
    ++changes_;
    changed_.notify_all();
    return Turn(this, std::move(holder), began);
}

void GqlPace::end_turn(const std::string& account) {
    std::lock_guard lock(mutex_);
    busy_.erase(account);
    ++changes_;
    changed_.notify_all();
}

void GqlPace::wait_for_change(std::unique_lock<std::mutex>& lock, const std::stop_token& also_ends) {
    const std::uint64_t seen = changes_;
    changed_.wait_for(lock, also_ends, std::chrono::duration<double>(LOOK_EVERY), [&] { return changes_ != seen; });
}

bool GqlPace::interrupted_locked() {
    if (!interrupted_ && !clock_->wait(0, stopped())) {
        interrupted_ = true;
        ++changes_;
        changed_.notify_all();
    }
    return interrupted_;
}

void GqlPace::refuse_if_ended(const std::stop_token& also_ends) {
    if (also_ends.stop_requested()) throw TurnRefused("the request was stopped while it waited for its turn");
    if (interrupted_locked()) throw TurnRefused("the program is stopping: no more requests to Twitch");
}

}  // namespace lumbrake
