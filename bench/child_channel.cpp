#include "bench/child_channel.h"

#include <poll.h>

#include <cstdio>
#include <iostream>
#include <mutex>

namespace lumbrake::bench {

void send_to_driver(const nlohmann::json& message) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << "BENCH " << message.dump() << std::endl;
}

std::optional<std::string> next_order() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

bool order_waiting(std::chrono::milliseconds timeout) {
    if (std::cin.rdbuf()->in_avail() > 0) return true;
    pollfd input{0, POLLIN, 0};
    return ::poll(&input, 1, static_cast<int>(timeout.count())) != 0;
}

}  // namespace lumbrake::bench
