#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/loopback_server.h"

namespace lumbrake::testing {

// A live stream as the pages under test play it: H.264/AAC segments of 2 seconds, made once with
// ffmpeg into `media_folder()` (kept for later runs), offered through a sliding live playlist that
// moves on with the wall clock, and hls.js, the player that feeds them to the page's video element
// through Media Source Extensions. The playlist goes round the segments again and again; each round
// their time stamps are moved on, so that the stream's timeline never jumps back, as a broadcast's
// does not (hls.js plays a wrap marked only as a discontinuity badly: the buffer stops growing and the
// video stalls for seconds at a time until the page is left).
//
// Paths served by answer(): /hls/live.m3u8, /hls/segment/<sequence>.ts, /hls/hls.js.
class HlsLiveStream {
public:
    // Makes the segments when they are not there yet. Raises std::runtime_error when ffmpeg fails.
    HlsLiveStream();

    // The reply for a path of the stream, or no value when the path is not one of it.
    std::optional<Reply> answer(const std::string& path) const;

    // The page script that plays the stream in `video_expression`, the way a live site's player does:
    // from `playlist` (a path of this server that answers as the live playlist does), trying again
    // every few seconds while it fails.
    static std::string player_script(const std::string& video_expression,
                                     const std::string& playlist = "/hls/live.m3u8");

    static std::filesystem::path media_folder();
    static constexpr int segment_count = 30;
    static constexpr int segment_seconds = 2;
    static constexpr int playlist_length = 4;

private:
    std::string playlist() const;
    double started_at_;
};

}  // namespace lumbrake::testing
