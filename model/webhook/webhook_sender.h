#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/webhook/notice.h"
#include "model/webhook/webhook_address.h"
#include "platform/clock.h"
#include "platform/http_client.h"

namespace lumbrake {

// Carries notices to the user's webhook without holding up whoever hands them over: each goes out on
// a timer's thread, one at a time and at most one a second. A notice that finds no answer, or a
// server error, is tried again after waiting 1, then 5, then 30 minutes (and 30 from then on) since
// the last failure; a notice the server refuses (4xx) is dropped, as asking again would change
// nothing, and counts as a failure all the same. A 429 answer's Retry-After is waited out (a minute
// when it gives none) and the notice kept. Failures go to the log at most once an hour, without the
// address. At most queue_limit notices wait; when another comes, the oldest goes, and the log says how
// many went before the next one is sent.
class WebhookSender {
public:
    struct Parts {
        std::shared_ptr<platform::HttpClient> http;
        std::shared_ptr<platform::Clock> clock;
        // Runs a task once, `seconds` later on `clock`, on a thread other than the caller's.
        std::function<void(double seconds, std::function<void()> task)> start_timer;
        std::function<void(const std::string& line)> log;
    };
    static constexpr std::size_t queue_limit = 20;

    explicit WebhookSender(Parts parts);
    // Nothing is sent afterwards; waits for a notice on its way (its request's time limit at most).
    ~WebhookSender();
    WebhookSender(const WebhookSender&) = delete;
    WebhookSender& operator=(const WebhookSender&) = delete;

    // Where notices go from now on; none turns them off. Notices still waiting are dropped, and the
    // back-off starts again from nothing.
    void set_address(std::optional<WebhookAddress> address);
    // Queues `notice`; nothing when no address is set.
    void send(Notice notice);
    // Sends `notice` ahead of the others and logs the answer's status (or why there was none), past any
    // back-off but not past the pace of one a second. False, with nothing sent, when no address is set.
    bool send_test(Notice notice);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace lumbrake
