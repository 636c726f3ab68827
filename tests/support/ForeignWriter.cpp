/*
 * Implements ForeignWriter as a forked child that takes an exclusive flock on an existing file,
 * reports "l" over a pipe and waits for one command. The constructor returns only after that
 * report. release sends "u" and waits for the child's "d". replaceLater sends a 13-byte header and
 * the content without waiting, and the destructor then waits for "d" and reaps the child.
 * m_finishing keeps a second command from being sent, and m_acked keeps the acknowledgement from
 * being read twice.
 */
#include "ForeignWriter.h"

#include "Storage.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lanzhou::test {

namespace {

// Loops over short reads and retries on EINTR; it returns false at end of input, or on an error,
// before size bytes arrive.
bool readFully(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads count ASCII characters as a decimal number without checking that each is a digit; "0300"
// gives 300.
unsigned parseDigits(const char* digits, size_t count) {
    unsigned value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value * 10 + static_cast<unsigned>(digits[i] - '0');
    return value;
}

// The child: plain system calls only, since it was forked from a process that may run threads.
// Commands: "u" releases the lock; "r" + 4 digits of delay in ms + 8 digits of length + the
// bytes replaces the file through a temporary file and a rename, then releases the lock.
[[noreturn]] void runWriter(const char* path, const char* temporary, int in, int out) {
    // Exit codes 1 to 4 tell the failing steps apart; the parent waits for the child but does not
    // look at them.
    const int fd = ::open(path, O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        ::_exit(1);
    writeAllBytes(out, "l");
    char what = 0;
    // End of input with no command ends the child at once, which drops the lock.
    if (!readFully(in, &what, 1))
        ::_exit(0);
    if (what == 'r') {
        char header[12];
        if (!readFully(in, header, sizeof header))
            ::_exit(2);
        const unsigned delay = parseDigits(header, 4);
        // A header of "0300" followed by "00000005" gives a delay of 300 ms and 5 bytes to copy.
        size_t left = parseDigits(header + 4, 8);
        const int tmp = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[4096];
        while (left > 0) {
            const size_t chunk = left < sizeof buffer ? left : sizeof buffer;
            if (tmp < 0 || !readFully(in, buffer, chunk) || !writeAllBytes(tmp, {buffer, chunk}))
                ::_exit(3);
            left -= chunk;
        }
        ::close(tmp);
        ::usleep(delay * 1000);
        // The rename comes while the lock taken at the start is still held; closing fd afterwards
        // releases it.
        if (::rename(temporary, path) != 0)
            ::_exit(4);
    }
    ::close(fd);
    writeAllBytes(out, "d");
    ::_exit(0);
}

} // namespace

ForeignWriter::ForeignWriter(const std::string& path) : m_path(path) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        throw std::runtime_error("pipe failed");
    // The temporary name sits next to the target, so the rename stays within one folder.
    const std::string temporary = path + ".foreign-tmp";
    m_child = ::fork();
    if (m_child < 0)
        throw std::runtime_error("fork failed");
    if (m_child == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        // runWriter never returns, so the child never reaches the parent's code below.
        runWriter(path.c_str(), temporary.c_str(), toChild[0], fromChild[1]);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
    char locked = 0;
    // Blocks until the child holds the lock; anything other than l, or end of input from a child
    // that exited, throws.
    if (!readFully(m_fromChild, &locked, 1) || locked != 'l')
        throw std::runtime_error("the writer could not lock " + path);
}

ForeignWriter::~ForeignWriter() {
    // If no command has been sent yet, release sends u and waits; after replaceLater, only the
    // acknowledgement is awaited.
    if (!m_finishing)
        release();
    else
        awaitAck();
    ::close(m_toChild);
    ::close(m_fromChild);
    int status = 0;
    ::waitpid(m_child, &status, 0);
}

void ForeignWriter::replaceLater(const std::string& content, int delayMs) {
    char header[14];
    // With delayMs 300 and 5 bytes this gives "r0300" followed by "00000005", 13 characters plus
    // the NUL that snprintf puts in the 14th byte; only the 13 are sent.
    std::snprintf(header, sizeof header, "r%04d%08zu", delayMs, content.size());
    // Set before sending, so the destructor waits for d instead of sending u as a second command.
    m_finishing = true;
    writeAllBytes(m_toChild, {header, 13});
    writeAllBytes(m_toChild, content);
}

void ForeignWriter::release() {
    if (m_finishing)
        return;
    m_finishing = true;
    writeAllBytes(m_toChild, "u");
    awaitAck();
}

void ForeignWriter::awaitAck() {
    if (m_acked)
        return;
    char done = 0;
    // A failed read from a child that has already exited still counts as acknowledged, so the
    // destructor never reads again.
    readFully(m_fromChild, &done, 1);
    m_acked = true;
}

} // namespace lanzhou::test
