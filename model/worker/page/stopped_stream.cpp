#include "model/worker/page/stopped_stream.h"

namespace lumbrake {

StoppedStream::Step StoppedStream::live(const std::string& channel, const std::string& load, double played) {
    if (acted_on_ == load) return Step::none;
    if (channel != channel_) {
        channel_ = channel;
        unplayed_loads_ = 0;
    }
    asked_ = load;
    acted_on_ = load;
    unplayed_loads_ = played >= PLAYED_FOR ? 0 : unplayed_loads_ + 1;
    return unplayed_loads_ >= LOADS_BEFORE_LEAVING ? Step::leave : Step::reload;
}

}  // namespace lumbrake
