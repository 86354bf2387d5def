// The test stream itself: a page that plays it for minutes goes round its segments several times,
// and every measurement of the worker's playback rests on the stream's timeline going on unbroken.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/hls_live_stream.h"
#include "tests/support/transport_stream_time.h"

namespace lumbrake::testing {
namespace {

constexpr std::int64_t SECOND = 90000;

std::string segment(const HlsLiveStream& stream, int sequence) {
    const auto reply = stream.answer("/hls/segment/" + std::to_string(sequence) + ".ts");
    EXPECT_TRUE(reply.has_value());
    return reply ? reply->body : "";
}

TEST(LiveStream, EveryRoundOfTheSegmentsPlaysOnWhereTheLastEnded) {
    const HlsLiveStream stream;
    const int count = HlsLiveStream::segment_count;
    const std::int64_t step = HlsLiveStream::segment_seconds * SECOND;
    const std::int64_t start = first_presentation_time(segment(stream, 0));
    ASSERT_GE(start, 0);
    // Within a round and across each wrap, one segment's length apart (a frame's worth of slack for
    // the audio, whose frames do not end on the segment's edge).
    for (const int sequence : {1, count - 1, count, count + 1, 2 * count, 7 * count + 3}) {
        SCOPED_TRACE(sequence);
        const std::int64_t at = first_presentation_time(segment(stream, sequence));
        EXPECT_NEAR(static_cast<double>(at - start), static_cast<double>(sequence * step), SECOND / 30.0);
    }
    const auto playlist = stream.answer("/hls/live.m3u8");
    ASSERT_TRUE(playlist.has_value());
    EXPECT_EQ(playlist->body.find("DISCONTINUITY"), std::string::npos) << playlist->body;
}

// A made-up packet: a PES header with PTS and DTS, and a PCR, each near the 33-bit end of the clock.
TEST(LiveStream, TimeStampsShiftedPastTheClocksEndWrapAround) {
    std::string packet(188, '\xff');
    const unsigned char head[] = {0x47, 0x41, 0x00, 0x30,  // sync, start of a unit, PID 0x100, adaptation + payload
                                  0x07, 0x10,              // adaptation field of 7 bytes with a PCR
                                  0xff, 0xff, 0xff, 0xff, 0xfe, 0x00,  // PCR base 2^33 - 1, extension 0
                                  0x00, 0x00, 0x01, 0xe0, 0x00, 0x00,  // PES start, video stream
                                  0x80, 0xc0, 0x0a,                    // PTS and DTS follow
                                  0x3f, 0xff, 0xff, 0xff, 0xff,        // PTS 2^33 - 1
                                  0x1f, 0xff, 0xff, 0xff, 0xff};       // DTS 2^33 - 1
    for (std::size_t i = 0; i < sizeof head; ++i) packet[i] = static_cast<char>(head[i]);
    ASSERT_EQ(first_presentation_time(packet), (std::int64_t{1} << 33) - 1);

    shift_transport_stream_time(packet, 11);
    EXPECT_EQ(first_presentation_time(packet), 10);
    EXPECT_EQ(static_cast<unsigned char>(packet[21]) & 0xf0u, 0x30u) << "the PTS's prefix changed";
    EXPECT_EQ(static_cast<unsigned char>(packet[26]) & 0xf0u, 0x10u) << "the DTS's prefix changed";
    // The PCR's base is 10 now (its lowest bit, 0, is the top bit of the fifth byte); the reserved
    // bits and the extension are kept.
    EXPECT_EQ(packet.substr(6, 3), std::string(3, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(packet[9]), 0x05u);
    EXPECT_EQ(static_cast<unsigned char>(packet[10]), 0x7eu);
}

}  // namespace
}  // namespace lumbrake::testing
