#include "Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::cli {

bool readAllBytes(int fd, std::string& out) {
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
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string name = standardInput ? "standard input" : path;
    if (fd < 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot read " + name + ": " + std::strerror(EISDIR);
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    const bool read = readAllBytes(fd, bytes);
    const int reason = errno;
    if (!standardInput)
        ::close(fd);
    if (!read) {
        *error = "cannot read " + name + ": " + std::strerror(reason);
        return std::nullopt;
    }
    return bytes;
}

} // namespace lanzhou::cli
