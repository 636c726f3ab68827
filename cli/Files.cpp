/*
 * Reads command inputs, and reads and replaces files shared with the window. readInput reads a
 * path or standard input to the end and reports failures as text in error. InputBytes maps a
 * nonempty regular file read-only and falls back to readInput for everything else. The
 * category-file pair goes through ReadWholeFile and WriteWholeFile, with each wait on the window's
 * hold bounded to 10 s.
 */
#include "Files.h"

#include "Storage.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::cli {

namespace {

// The window holds a file only while it fills an editor; wait that long for it at most.
constexpr int kHoldWaitMs = 10'000;
constexpr int kHoldPollMs = 50;

} // namespace

bool readAllBytes(int fd, std::string& out) {
    // Reads 64 KiB at a time; an n of zero means the end of input.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::string> readInput(const std::string& path, std::string* error) {
    const bool standardInput = path == "-";
    // Standard input is used as it is and is never closed here.
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string name = standardInput ? "standard input" : path;
    if (fd < 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // A failed fstat is not an error here: st stays zeroed, so nothing is reserved and the read
    // reports any real problem.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot read " + name + ": " + std::strerror(EISDIR);
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    // A file's size known ahead saves the copies of a growing buffer, which at their worst hold
    // the file three times over.
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    const bool read = readAllBytes(fd, bytes);
    // Saved before close, which may overwrite errno.
    const int reason = errno;
    if (!standardInput)
        ::close(fd);
    if (!read) {
        *error = "cannot read " + name + ": " + std::strerror(reason);
        return std::nullopt;
    }
    return bytes;
}

std::optional<Text> readCategoryFile(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!isWritableFile(st)) {
        *error = "cannot read " + path + ": not a writable regular file, as the window needs";
        return std::nullopt;
    }
    // Bounds the lock wait of the ReadWholeFile call that follows.
    setReadWaitLimit(std::chrono::milliseconds(kHoldWaitMs));
    ReadOutcome outcome{};
    const Text text = ReadWholeFile(path, nullptr, &outcome);
    if (outcome == ReadOutcome::Read)
        return text;
    *error = "cannot read " + path + ": " +
             (outcome == ReadOutcome::Missing ? std::strerror(ENOENT) : "it stays locked");
    return std::nullopt;
}

bool replaceCategoryFile(const std::string& path, const Text& text, std::string* error) {
    // Any failure but the window's hold will not pass by waiting.
    for (int waited = 0;; waited += kHoldPollMs) {
        if (WriteWholeFile(path, text))
            return true;
        // Retries every 50 ms while the write fails with EBUSY, at waited 0, 50, up to 10000,
        // which makes 201 attempts in all before giving up.
        if (errno != EBUSY || waited >= kHoldWaitMs) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        ::usleep(kHoldPollMs * 1000);
    }
}

// m_size is set only together with m_map, so it is the mapped length.
InputBytes::~InputBytes() {
    if (m_map != nullptr)
        ::munmap(m_map, m_size);
}

bool InputBytes::open(const std::string& path, std::string* error) {
    if (path != "-") {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Empty files, pipes, directories and failed opens are not mapped; mmap cannot map zero
        // bytes.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                               MAP_PRIVATE | MAP_POPULATE, fd, 0);
            ::close(fd);
            if (map != MAP_FAILED) {
                m_map = map;
                m_size = static_cast<size_t>(st.st_size);
                return true;
            }
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    // Anything that cannot be mapped is read, which also names the reason it cannot be.
    std::optional<std::string> bytes = readInput(path, error);
    if (!bytes)
        return false;
    m_read = std::move(*bytes);
    return true;
}

std::string_view InputBytes::view() const {
    if (m_map != nullptr)
        return std::string_view(static_cast<const char*>(m_map), m_size);
    return m_read;
}

} // namespace lanzhou::cli
