#pragma once

#include <cstdint>
#include <string>

namespace lumbrake::testing {

// Moves every time stamp of an MPEG transport stream (each PES packet's PTS and DTS, each PCR) on
// by `ticks` of its 90 kHz clock, in place. A stream's segments played again later than they were
// made are shifted so, and a player sees one timeline going on, never one that jumps back.
// Packets that do not start with the sync byte are left alone.
void shift_transport_stream_time(std::string& segment, std::uint64_t ticks);

// Reads the first PTS of the segment, or -1 when it has none; for tests.
std::int64_t first_presentation_time(const std::string& segment);

}  // namespace lumbrake::testing
