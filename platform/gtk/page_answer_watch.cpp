#include "platform/gtk/page_answer_watch.h"

#include <algorithm>
#include <utility>

namespace lumbrake::platform::gtk {

PageAnswerWatch::PageAnswerWatch(Hooks hooks) : hooks_(std::move(hooks)) {}

PageAnswerWatch::~PageAnswerWatch() { cancel_timer(); }

void PageAnswerWatch::watch() {
    ++page_;
    watching_ = true;
    owed_ = 0;
    waiting_since_.reset();
    unanswered_since_.reset();
    last_answer_ = Clock::now();
    schedule();
}

void PageAnswerWatch::stop() {
    ++page_;
    watching_ = false;
    owed_ = 0;
    waiting_since_.reset();
    unanswered_since_.reset();
    cancel_timer();
}

PageAnswerWatch::Ticket PageAnswerWatch::expect_answer() {
    if (!watching_) return expect_nothing();
    if (owed_++ == 0) waiting_since_ = Clock::now();
    schedule();
    return Ticket{page_, true};
}

PageAnswerWatch::Ticket PageAnswerWatch::expect_nothing() const { return Ticket{page_, false}; }

void PageAnswerWatch::answered(Ticket ticket) {
    if (!watching_ || ticket.page != page_) return;
    if (ticket.owes_answer && owed_ > 0) --owed_;
    const auto now = Clock::now();
    settle_answer(now);
    last_answer_ = now;
    schedule();
}

void PageAnswerWatch::engine_responsive(bool responsive) {
    if (!watching_) return;
    if (responsive) {
        settle_answer(Clock::now());
        schedule();
        return;
    }
    if (!answering()) return;
    unanswered_since_ = Clock::now();
    schedule();
    hooks_.stopped_answering();
}

// The page has answered: it counts as answering, and what it still owes is owed from now on (its
// scripts run one after another, so those sent before the answer are not yet late).
void PageAnswerWatch::settle_answer(Clock::time_point now) {
    unanswered_since_.reset();
    if (owed_ > 0) {
        waiting_since_ = now;
    } else {
        waiting_since_.reset();
    }
}

gboolean PageAnswerWatch::on_timer(gpointer self) {
    auto* watch = static_cast<PageAnswerWatch*>(self);
    watch->timer_ = 0;
    watch->tick();
    return G_SOURCE_REMOVE;
}

// One thing at a time, the hook last: a hook may stop or restart the watch.
void PageAnswerWatch::tick() {
    if (!watching_) return;
    const auto now = Clock::now();
    if (unanswered_since_ && now - *unanswered_since_ >= UNANSWERED_PAGE_LIMIT) {
        stop();
        hooks_.unanswered_too_long();
        return;
    }
    if (answering() && waiting_since_ && now - *waiting_since_ >= ANSWER_DELAY) {
        // Not answering from the moment the unanswered script was sent.
        unanswered_since_ = *waiting_since_;
        schedule();
        hooks_.stopped_answering();
        return;
    }
    if (owed_ == 0 && now - last_answer_ >= PROBE_PERIOD) {
        hooks_.probe(expect_answer());
        return;
    }
    schedule();
}

void PageAnswerWatch::schedule() {
    if (!watching_) return;
    auto due = Clock::time_point::max();
    if (unanswered_since_) due = std::min(due, *unanswered_since_ + UNANSWERED_PAGE_LIMIT);
    if (answering() && waiting_since_) due = std::min(due, *waiting_since_ + ANSWER_DELAY);
    if (owed_ == 0) due = std::min(due, last_answer_ + PROBE_PERIOD);
    if (timer_ != 0 && timer_due_ <= due) return;  // it wakes first and looks again
    cancel_timer();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    timer_due_ = due;
    timer_ = g_timeout_add(static_cast<guint>(std::max<decltype(wait)>(wait, 0)), on_timer, this);
}

void PageAnswerWatch::cancel_timer() {
    if (timer_ == 0) return;
    g_source_remove(timer_);
    timer_ = 0;
}

}  // namespace lumbrake::platform::gtk
