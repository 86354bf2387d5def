#include "model/worker/twitch/refused_token.h"

#include <algorithm>

namespace lumbrake {

bool RefusedToken::due(std::size_t token, double now) const {
    return !token_ || token != *token_ || (now - refused_at_ >= wait_ && now >= retry_at_);
}

void RefusedToken::refused(std::size_t token, double now) {
    wait_ = token_ == token ? std::min(wait_ * 2, LONGEST_WAIT) : FIRST_WAIT;
    token_ = token;
    refused_at_ = now;
    retry_at_ = 0;
}

}  // namespace lumbrake
