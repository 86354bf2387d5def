#include "model/webhook/webhook_sender.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "model/language/tr.h"
#include "model/webhook/webhook_message.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

constexpr double PACE = 1;                       // seconds between two notices
constexpr double BACKOFF[] = {60, 300, 1800};    // after the first, second, third and later failures
constexpr double FAILURE_LOG_SPACING = 3600;
constexpr double RETRY_AFTER_DEFAULT = 60;       // a 429 that says nothing of when
// A timer that runs this much before its time was not waited out: the program's timers have stopped
// waiting, as they do when it ends, and nothing more is sent.
constexpr double EARLY = 0.5;

// A timer to hand over: when it is due on the monotonic clock, and how long from now.
struct Wake {
    double due;
    double delay;
};

struct Item {
    Notice notice;
    bool test = false;
};

std::string redacted(std::string text, const WebhookAddress& address) {
    const std::string shown = masked(address);
    for (auto at = text.find(address.url); at != std::string::npos; at = text.find(address.url, at + shown.size())) {
        text.replace(at, address.url.size(), shown);
    }
    return text;
}

std::string whole_number(double value) { return std::to_string(static_cast<long long>(value)); }

}  // namespace

struct WebhookSender::Core {
    explicit Core(Parts given) : parts(std::move(given)) {}

    Parts parts;
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<WebhookAddress> address;
    unsigned generation = 0;  // changes with the address: what was on its way to the old one is let go
    std::deque<Item> queue;
    std::size_t dropped = 0;
    double paced_until = 0;   // monotonic: no notice before (the pace, a Retry-After)
    double backoff_until = 0;
    int failures = 0;
    std::optional<double> failure_logged_at;
    std::multiset<double> wakes;  // when the timers handed over are due
    bool sending = false;
    bool closed = false;

    double ready_at(const Item& item) const { return item.test ? paced_until : std::max(paced_until, backoff_until); }

    // Under the lock: the delay of a timer to hand over for the first notice, none when one is due by then.
    std::optional<Wake> next_wake() {
        if (closed || sending || queue.empty()) return std::nullopt;
        const double ready = ready_at(queue.front());
        if (!wakes.empty() && *wakes.begin() <= ready) return std::nullopt;
        const double now = parts.clock->monotonic();
        const double due = std::max(ready, now);
        wakes.insert(due);
        return Wake{due, due - now};
    }

    // Under the lock: makes room for one more notice.
    void make_room() {
        if (queue.size() < queue_limit) return;
        const auto oldest = std::find_if(queue.begin(), queue.end(), [](const Item& item) { return !item.test; });
        if (oldest == queue.end()) return;
        queue.erase(oldest);
        ++dropped;
    }

    static void wake_at(const std::shared_ptr<Core>& core, std::optional<Wake> wake);
    static void pump(const std::shared_ptr<Core>& core, double due);
    // After an answer (or none) to `item`: the pace, the back-off, what to log.
    std::vector<std::string> settle(Item item, const std::optional<platform::HttpReply>& reply,
                                    const std::string& reason, unsigned sent_generation);
};

void WebhookSender::Core::wake_at(const std::shared_ptr<Core>& core, std::optional<Wake> wake) {
    if (!wake || !core->parts.start_timer) return;  // a program without timers sends nothing
    core->parts.start_timer(wake->delay, [weak = std::weak_ptr<Core>(core), due = wake->due] {
        if (auto alive = weak.lock()) pump(alive, due);
    });
}

void WebhookSender::Core::pump(const std::shared_ptr<Core>& core, double due) {
    std::unique_lock lock(core->mutex);
    if (const auto found = core->wakes.find(due); found != core->wakes.end()) core->wakes.erase(found);
    const double now = core->parts.clock->monotonic();
    if (now + EARLY < due) core->closed = true;
    if (core->closed || core->sending || core->queue.empty() || !core->address) return;
    if (now < core->ready_at(core->queue.front())) {
        const auto wake = core->next_wake();
        lock.unlock();
        wake_at(core, wake);
        return;
    }
    Item item = std::move(core->queue.front());
    core->queue.pop_front();
    const std::size_t dropped = std::exchange(core->dropped, 0);
    const WebhookAddress address = *core->address;
    const unsigned generation = core->generation;
    core->sending = true;
    lock.unlock();

    if (dropped > 0) core->parts.log(tr("⚠️ webhook 通知太多，已略過 {1} 則較舊的通知", dropped));
    std::optional<platform::HttpReply> reply;
    std::string reason;
    try {
        if (!core->parts.http) throw std::runtime_error("no HTTP client");
        reply = core->parts.http->exchange(webhook_request(address, item.notice));
    } catch (const std::exception& error) {
        // The client's message may quote what the server sent: UTF-8 from here on, and without the address.
        reason = platform::valid_utf8(redacted(error.what(), address));
    }
    if (reply) reason = "HTTP " + std::to_string(reply->status);

    lock.lock();
    const std::vector<std::string> lines = core->settle(std::move(item), reply, reason, generation);
    lock.unlock();
    for (const std::string& line : lines) core->parts.log(line);

    lock.lock();
    core->sending = false;
    core->idle.notify_all();
    const auto wake = core->next_wake();
    lock.unlock();
    wake_at(core, wake);
}

std::vector<std::string> WebhookSender::Core::settle(Item item, const std::optional<platform::HttpReply>& reply,
                                                     const std::string& reason, unsigned sent_generation) {
    std::vector<std::string> lines;
    const double now = parts.clock->monotonic();
    paced_until = now + PACE;
    const bool delivered = reply && reply->status >= 200 && reply->status < 300;
    if (item.test) {
        if (delivered) {
            lines.push_back(tr("✅ webhook 測試通知已送出，回應狀態：{1}", reply->status));
        } else if (reply) {
            lines.push_back(tr("⚠️ webhook 測試通知未被接受，回應狀態：{1}", reply->status));
        } else {
            lines.push_back(tr("⚠️ webhook 測試通知沒有送達：{1}", reason));
        }
    }
    if (closed || sent_generation != generation) return lines;
    if (delivered) {
        failures = 0;
        backoff_until = 0;
        return lines;
    }
    const bool log_failure = !item.test && (!failure_logged_at || now - *failure_logged_at >= FAILURE_LOG_SPACING);
    if (reply && reply->status == 429) {
        const double wait = reply->retry_after.value_or(RETRY_AFTER_DEFAULT);
        paced_until = now + std::max(wait, PACE);
        if (item.test) return lines;
        make_room();
        queue.push_front(std::move(item));
        if (log_failure) {
            failure_logged_at = now;
            lines.push_back(tr("⚠️ webhook 伺服器要求稍候（HTTP 429），{1} 秒後再送", whole_number(wait)));
        }
        return lines;
    }
    if (item.test) return lines;
    ++failures;
    const double wait = BACKOFF[std::min<std::size_t>(static_cast<std::size_t>(failures), std::size(BACKOFF)) - 1];
    backoff_until = now + wait;
    // A refusal would only come again: the notice goes. No answer, or a server's trouble, may pass.
    const bool refused = reply && reply->status >= 400 && reply->status < 500 && reply->status != 408;
    if (!refused) {
        make_room();
        queue.push_front(std::move(item));
    }
    if (log_failure) {
        failure_logged_at = now;
        lines.push_back(
            tr("⚠️ 無法送出 webhook 通知（{1}），{2} 分鐘後再試；一小時內不再記錄失敗", reason, whole_number(wait / 60)));
    }
    return lines;
}

WebhookSender::WebhookSender(Parts parts) : core_(std::make_shared<Core>(std::move(parts))) {}

WebhookSender::~WebhookSender() {
    std::unique_lock lock(core_->mutex);
    core_->closed = true;
    core_->queue.clear();
    // A request ends within its time limit; the wait has one of its own besides.
    core_->idle.wait_for(lock, std::chrono::seconds(15), [&] { return !core_->sending; });
}

void WebhookSender::set_address(std::optional<WebhookAddress> address) {
    std::lock_guard lock(core_->mutex);
    core_->address = std::move(address);
    ++core_->generation;
    core_->queue.clear();
    core_->dropped = 0;
    core_->failures = 0;
    core_->backoff_until = 0;
}

void WebhookSender::send(Notice notice) {
    std::unique_lock lock(core_->mutex);
    if (core_->closed || !core_->address) return;
    core_->make_room();
    core_->queue.push_back({std::move(notice), false});
    const auto wake = core_->next_wake();
    lock.unlock();
    Core::wake_at(core_, wake);
}

bool WebhookSender::send_test(Notice notice) {
    std::unique_lock lock(core_->mutex);
    if (core_->closed || !core_->address) return false;
    core_->make_room();
    core_->queue.push_front({std::move(notice), true});
    const auto wake = core_->next_wake();
    lock.unlock();
    Core::wake_at(core_, wake);
    return true;
}

}  // namespace lumbrake
