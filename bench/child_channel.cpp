#include "bench/child_channel.h"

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

}  // namespace lumbrake::bench
