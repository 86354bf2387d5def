/*
 * Rewrites the time stamps inside a transport stream held in a string, and reads the first one
 * back. Both entry points walk the data in steps of 188 bytes, find a packet's payload with
 * payload_start() and a PES header's stamp with pts_in(), and use 0 from either as "nothing here".
 * Shifting is done modulo 2^33, the range of the stamps, and changes bytes in place, so the length
 * stays the same.
 */
#include "tests/support/transport_stream_time.h"

namespace lumbrake::testing {

namespace {

constexpr std::size_t PACKET = 188;
constexpr std::uint64_t WRAP = std::uint64_t{1} << 33;  // PTS, DTS and the PCR's base are 33 bits

unsigned char byte(const std::string& text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// A PTS or DTS: 33 bits spread over five bytes with marker bits, as ISO/IEC 13818-1 lays them out.
std::uint64_t read_stamp(const std::string& s, std::size_t at) {
    // The bytes 21 00 05 BF 21 give (4 << 14) + (0xBF << 7) + (0x21 >> 1) = 65536 + 24448 + 16 =
    // 90000, which is one second.
    return (std::uint64_t{byte(s, at) & 0x0Eu} << 29) | (std::uint64_t{byte(s, at + 1)} << 22) |
           (std::uint64_t{byte(s, at + 2) & 0xFEu} << 14) | (std::uint64_t{byte(s, at + 3)} << 7) |
           (std::uint64_t{byte(s, at + 4)} >> 1);
}

void write_stamp(std::string& s, std::size_t at, std::uint64_t value) {
    const unsigned prefix = byte(s, at) & 0xF0u;  // the '0010'/'0011'/'0001' that says which stamp it is
    // The marker bits, the lowest of the first, third and fifth bytes, are set again because the
    // masks clear them.
    s[at] = static_cast<char>(prefix | ((value >> 29) & 0x0Eu) | 0x01u);
    s[at + 1] = static_cast<char>((value >> 22) & 0xFFu);
    s[at + 2] = static_cast<char>(((value >> 14) & 0xFEu) | 0x01u);
    s[at + 3] = static_cast<char>((value >> 7) & 0xFFu);
    s[at + 4] = static_cast<char>(((value << 1) & 0xFEu) | 0x01u);
}

// The PCR's 33-bit base; its 6 reserved bits and 9-bit extension stay as they are.
void shift_pcr(std::string& s, std::size_t at, std::uint64_t ticks) {
    std::uint64_t base = (std::uint64_t{byte(s, at)} << 25) | (std::uint64_t{byte(s, at + 1)} << 17) |
                         (std::uint64_t{byte(s, at + 2)} << 9) | (std::uint64_t{byte(s, at + 3)} << 1) |
                         (std::uint64_t{byte(s, at + 4)} >> 7);
    // Both terms are below 2^33, so the sum cannot overflow 64 bits; a base of 2^33 - 1 moved by 1
    // becomes 0.
    base = (base + ticks) % WRAP;
    s[at] = static_cast<char>((base >> 25) & 0xFFu);
    s[at + 1] = static_cast<char>((base >> 17) & 0xFFu);
    s[at + 2] = static_cast<char>((base >> 9) & 0xFFu);
    s[at + 3] = static_cast<char>((base >> 1) & 0xFFu);
    // The base's last bit is the top bit of this byte; the lower seven belong to the reserved bits
    // and the extension.
    s[at + 4] = static_cast<char>(((base & 0x01u) << 7) | (byte(s, at + 4) & 0x7Fu));
}

// Where the packet's payload starts, or 0 when it has none.
std::size_t payload_start(const std::string& s, std::size_t packet) {
    const unsigned control = (byte(s, packet + 3) >> 4) & 0x03u;
    // Bit 0 of the control field announces a payload, bit 1 an adaptation field before it.
    if ((control & 0x01u) == 0) return 0;
    std::size_t at = packet + 4;
    // The length byte does not count itself: a length of 7 puts the payload at 4 + 1 + 7 = 12.
    if ((control & 0x02u) != 0) at += 1 + byte(s, packet + 4);
    return at < packet + PACKET ? at : 0;
}

// The offset of the PES header's PTS in a payload that starts a PES packet with one, or 0.
std::size_t pts_in(const std::string& s, std::size_t payload, std::size_t end) {
    // Nine bytes of PES header and five of PTS must fit before `end`, and the payload must open
    // with the start code 00 00 01.
    if (payload + 14 > end || byte(s, payload) != 0 || byte(s, payload + 1) != 0 || byte(s, payload + 2) != 1) return 0;
    const unsigned stream_id = byte(s, payload + 3);
    const bool audio_or_video = (stream_id >= 0xC0 && stream_id <= 0xEF);
    if (!audio_or_video || (byte(s, payload + 7) & 0x80u) == 0) return 0;
    return payload + 9;
}

}  // namespace

void shift_transport_stream_time(std::string& s, std::uint64_t ticks) {
    // Reduced first, so that adding a stamp cannot overflow even for a huge `ticks`.
    ticks %= WRAP;
    for (std::size_t packet = 0; packet + PACKET <= s.size(); packet += PACKET) {
        if (byte(s, packet) != 0x47) continue;
        const unsigned control = (byte(s, packet + 3) >> 4) & 0x03u;
        // A PCR needs one byte of flags and six of its own, hence a length of at least 7; it then
        // starts at byte 6 of the packet.
        if ((control & 0x02u) != 0 && byte(s, packet + 4) >= 7 && (byte(s, packet + 5) & 0x10u) != 0) {
            shift_pcr(s, packet + 6, ticks);
        }
        // A PES header is looked for only where the packet says that a unit starts; elsewhere the
        // same bytes could be ordinary media data.
        const bool starts_unit = (byte(s, packet + 1) & 0x40u) != 0;
        const std::size_t payload = payload_start(s, packet);
        if (!starts_unit || payload == 0) continue;
        const std::size_t pts = pts_in(s, payload, packet + PACKET);
        if (pts == 0) continue;
        write_stamp(s, pts, (read_stamp(s, pts) + ticks) % WRAP);
        const bool with_dts = (byte(s, payload + 7) & 0x40u) != 0;
        // The DTS follows the PTS directly, and the bound keeps the write inside this packet.
        if (with_dts && pts + 10 <= packet + PACKET) write_stamp(s, pts + 5, (read_stamp(s, pts + 5) + ticks) % WRAP);
    }
}

std::int64_t first_presentation_time(const std::string& s) {
    for (std::size_t packet = 0; packet + PACKET <= s.size(); packet += PACKET) {
        if (byte(s, packet) != 0x47 || (byte(s, packet + 1) & 0x40u) == 0) continue;
        const std::size_t payload = payload_start(s, packet);
        if (payload == 0) continue;
        const std::size_t pts = pts_in(s, payload, packet + PACKET);
        // The first in packet order, not the smallest. A stamp fits in 33 bits, so it cannot be
        // mistaken for the -1 below.
        if (pts != 0) return static_cast<std::int64_t>(read_stamp(s, pts));
    }
    return -1;
}

}  // namespace lumbrake::testing
