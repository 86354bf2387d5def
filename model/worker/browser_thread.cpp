#include "model/worker/browser_thread.h"

#include <utility>


namespace lumbrake {

const std::string CLIENT_ID = "kimne78kx3ncx6brgo4mv6wki5h1ko";
const std::string DROPS_TAG_ID = "c2542d6d-cd10-4532-a022-731339ce952a";

// The fields take their initial values from their declarations; construction touches nothing else.
BrowserThread::BrowserThread(WorkerHost& worker_host, WorkerContext context)
    : host(worker_host), context_(std::move(context)) {}

void BrowserThread::log(const std::string& text) { host.add_log(text); }

std::optional<std::string> BrowserThread::watched_game() const {
    const auto channel = current_channel.get();
    if (!channel || channel->empty()) return std::nullopt;
    return channel_game.get();
}

void BrowserThread::leave_channel(const std::string& login) {
    left_channels_[login] = context_.clock->monotonic();
    // The next choice stays on the channel's game when another of its channels may count.
    stay_on_game_ = channel_game.get();
    current_channel.set(std::nullopt);  // the same pass chooses again
}

void BrowserThread::sleep(double seconds) { context_.clock->sleep(seconds); }

void BrowserThread::start_timer(double seconds, std::function<void()> step) {
    context_.start_timer(seconds, [alive = lifetime_.token(), step = std::move(step)] { alive.run(step); });
}

}  // namespace lumbrake
