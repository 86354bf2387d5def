/*
 * Writes a file by way of a temporary sibling and a rename, and reads a file whole. In
 * replace_file the bytes pass through open, write, fsync, close and rename in that order, so
 * whoever opens the target's name finds either the old content or the complete new one. Failed
 * system calls become exceptions that carry the path and the errno text.
 */
#include "platform/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace lumbrake::platform {
namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

std::string random_suffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // The array holds 36 characters and the closing zero, so its size is 37 and the last index
    // drawn is 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(letters) - 2);
    std::string suffix(8, 'x');
    for (char& c : suffix) c = letters[pick(generator)];
    return suffix;
}

// Opens a new file beside `target` that no one else has; mode 0666 less the umask, like any new file.
int open_new_sibling(const std::filesystem::path& target, std::filesystem::path& created) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        created = target;
        // For data.json this gives a name such as .data.json.k3x9q0ab.tmp; staying in the same
        // folder keeps the later rename within one file system.
        created.replace_filename("." + target.filename().string() + "." + random_suffix() + ".tmp");
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) throw std::runtime_error(describe("cannot create", created, errno));
    }
    throw std::runtime_error("cannot create a temporary file beside " + target.string());
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(describe("cannot write", path, errno));
        }
        // write() may take only a part: 4096 of 10000 bytes leaves 5904 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void replace_file(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path temporary;
    int fd = open_new_sibling(target, temporary);
    try {
        write_all(fd, bytes, temporary);
        // Flushed before the rename, or a crash could leave the target's name on a file whose data
        // never reached the disk.
        if (::fsync(fd) != 0) throw std::runtime_error(describe("cannot flush", temporary, errno));
        const int closed = ::close(fd);
        fd = -1;  // closed even when close() reports an error
        if (closed != 0) throw std::runtime_error(describe("cannot close", temporary, errno));
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            throw std::runtime_error(describe("cannot replace", target, errno));
        }
    } catch (...) {
        // After close() the number may already belong to another thread's file, hence the -1 that
        // prevents a second close here.
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
}

std::string read_file(const std::filesystem::path& path) {
    // A missing path fails here too, as does a folder, which an ifstream may open without
    // complaint.
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path.string() + " is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

}  // namespace lumbrake::platform
