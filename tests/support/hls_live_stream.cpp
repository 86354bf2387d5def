/*
 * Imitates an endless live HLS broadcast from a short set of segments that ffmpeg makes once and
 * later runs reuse. The constructor makes sure the segments exist and notes the start time.
 * playlist() works out from the time elapsed which segments are current, and answer() serves that
 * list, the player library and the segments, repeating the files with their timestamps moved on.
 * player_script() gives the page the code that plays it.
 */
#include "tests/support/hls_live_stream.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/transport_stream_time.h"

extern char** environ;

namespace lumbrake::testing {

namespace {

constexpr std::uint64_t TICKS_PER_SECOND = 90000;  // the transport stream's clock

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A path as a JavaScript string literal (paths of this server hold no quotes or backslashes).
std::string playlist_literal(const std::string& path) { return "'" + path + "'"; }

std::string segment_name(int index) {
    char name[32];
    // Must match the pattern given to ffmpeg in make_segments(): index 7 gives "segment007.ts".
    std::snprintf(name, sizeof name, "segment%03d.ts", index);
    return name;
}

// Runs ffmpeg with `arguments`; raises when it cannot be started or does not succeed.
void run_ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::vector<std::string> all{"ffmpeg"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `all`, so that list must be complete first; growing it
    // later could move them.
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so the message is made from that and not from
    // errno.
    if (started != 0) throw std::runtime_error("cannot start ffmpeg: " + std::system_category().message(started));
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait while ffmpeg is still running, so that case waits again.
        if (errno != EINTR) throw std::runtime_error("cannot wait for ffmpeg");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ffmpeg could not make the test stream");
}

void make_segments(const std::filesystem::path& folder) {
    // Made in a folder of their own first and then renamed into place, so that tests running at the
    // same time never see half of them.
    const std::filesystem::path making =
        folder.parent_path() / (folder.filename().string() + ".making-" + std::to_string(getpid()));
    // The name ends in this process's id, so a folder left by an earlier process with the same id
    // is cleared; its old segments could otherwise pass the check below.
    std::filesystem::remove_all(making);
    std::filesystem::create_directories(making);
    const int seconds = HlsLiveStream::segment_count * HlsLiveStream::segment_seconds;
    // ffmpeg cuts segments at key frames. One every 60 frames at 30 a second falls every 2 s, and
    // scene cuts add none, so segment_seconds has to be a multiple of 2 for the segments to be as
    // long as the playlist says.
    run_ffmpeg({"-hide_banner", "-loglevel", "error", "-nostdin",
                "-f", "lavfi", "-i", "testsrc2=size=426x240:rate=30",
                "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                "-t", std::to_string(seconds),
                "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-pix_fmt", "yuv420p",
                "-g", "60", "-keyint_min", "60", "-sc_threshold", "0",
                "-c:a", "aac", "-b:a", "64k", "-ac", "2",
                "-f", "hls", "-hls_time", std::to_string(HlsLiveStream::segment_seconds), "-hls_list_size", "0",
                "-hls_segment_filename", (making / "segment%03d.ts").string(), (making / "made.m3u8").string()});
    for (int i = 0; i < HlsLiveStream::segment_count; ++i) {
        if (!std::filesystem::exists(making / segment_name(i))) throw std::runtime_error("ffmpeg made too few segments");
    }
    std::error_code error;
    // Renaming onto a folder that already has files fails, and this form reports it without
    // throwing.
    std::filesystem::rename(making, folder, error);
    if (error) std::filesystem::remove_all(making);  // made meanwhile by another test: that one stays
}

}  // namespace

std::filesystem::path HlsLiveStream::media_folder() { return LUMBRAKE_TEST_MEDIA_DIR; }

HlsLiveStream::HlsLiveStream() : started_at_(wall_seconds()) {
    static std::mutex making;
    // Threads of one process would share the same working folder name, so only one at a time may
    // check and make the segments.
    std::lock_guard lock(making);
    const auto folder = media_folder();
    // The folder appears whole through the rename, so finding the last segment is enough to know
    // that the others are there.
    if (!std::filesystem::exists(folder / segment_name(segment_count - 1))) {
        std::filesystem::create_directories(folder.parent_path());
        make_segments(folder);
    }
}

std::string HlsLiveStream::playlist() const {
    // The newest segment is the one "being broadcast"; the list ends there and starts a few before.
    const int newest = playlist_length - 1 + static_cast<int>((wall_seconds() - started_at_) / segment_seconds);
    // The window moves on by one segment each segment_seconds. For example, with a length of 4 and
    // segments of 2 s, after 5 s the newest is 3 + 2 = 5 and the first is 2.
    const int first = newest - playlist_length + 1;
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(segment_seconds) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    // No end marker is written, which tells a player that the stream is live and that it should
    // fetch the list again.
    for (int sequence = first; sequence <= newest; ++sequence) {
        text += "#EXTINF:" + std::to_string(segment_seconds) + ".000,\n/hls/segment/" + std::to_string(sequence) + ".ts\n";
    }
    return text;
}

std::optional<Reply> HlsLiveStream::answer(const std::string& path) const {
    if (path == "/hls/live.m3u8") {
        Reply reply{200, playlist(), "application/vnd.apple.mpegurl"};
        // The list changes with time, and a cached copy would leave the player without new
        // segments.
        reply.headers.emplace_back("Cache-Control", "no-store");
        return reply;
    }
    if (path == "/hls/hls.js") return Reply{200, read_file(LUMBRAKE_HLS_JS_FILE), "text/javascript"};
    const std::string prefix = "/hls/segment/";
    // The size check asks for at least one character between the prefix and ".ts", which keeps the
    // length passed to substr() below from wrapping round.
    if (path.rfind(prefix, 0) == 0 && path.size() > prefix.size() + 3 && path.ends_with(".ts")) {
        int sequence = 0;
        try {
            sequence = std::stoi(path.substr(prefix.size(), path.size() - prefix.size() - 3));
        } catch (const std::exception&) {
            return Reply{404, "", "text/plain"};
        }
        // A negative number would give a negative remainder, and so no valid segment name.
        if (sequence < 0) return Reply{404, "", "text/plain"};
        // Each time round the segments plays on where the last one ended, as a broadcast does.
        std::string segment = read_file(media_folder() / segment_name(sequence % segment_count));
        // For example, with 10 segments of 2 s, sequence 23 is file 3 in round 2, moved on by 2 *
        // 10 * 2 * 90000 = 3,600,000 ticks, or 40 s. The 64-bit type keeps this product from
        // overflowing an int.
        const std::uint64_t rounds = static_cast<std::uint64_t>(sequence / segment_count);
        shift_transport_stream_time(segment, rounds * segment_count * segment_seconds * TICKS_PER_SECOND);
        return Reply{200, std::move(segment), "video/mp2t"};
    }
    // Not a path of this stream; the caller decides what to reply.
    return std::nullopt;
}

// `video` is pasted in as a JavaScript expression that must give the media element, while
// `playlist` becomes a string. The hls.js script has to be loaded before this runs, or the element
// is only marked 'unsupported'. Fatal network errors start loading again after 2 s, and other
// fatal errors go to media recovery.
std::string HlsLiveStream::player_script(const std::string& video, const std::string& playlist) {
    return "(function (media) {"
           "  if (!window.Hls || !Hls.isSupported()) { media.dataset.player = 'unsupported'; return; }"
           "  var hls = new Hls({ liveSyncDurationCount: 2 });"
           "  hls.on(Hls.Events.MANIFEST_PARSED, function () {"
           "    var playing = media.play(); if (playing && playing.catch) playing.catch(function () {});"
           "  });"
           "  hls.on(Hls.Events.ERROR, function (event, data) {"
           "    if (data.fatal && data.type === Hls.ErrorTypes.NETWORK_ERROR)"
           "      setTimeout(function () { hls.startLoad(); }, 2000);"
           "    else if (data.fatal) hls.recoverMediaError();"
           "  });"
           "  hls.loadSource(" + playlist_literal(playlist) + ");"
           "  hls.attachMedia(media);"
           "  media.dataset.player = 'hls.js';"
           "})(" + video + ");";
}

}  // namespace lumbrake::testing
