/*
 * Keeps an editor's file in step with its text. The identity (device, inode, size, time) of the
 * file last loaded or written is remembered, and a save that only appended writes just the new
 * tail. AppendToFile opens the file, checks its identity and writability, and takes a non-blocking
 * exclusive flock. It then checks that the path still names the opened file, re-checks size, time
 * and last bytes, and writes, cutting the file back on failure. Refused ends the save. NotInStep
 * falls back to writing the whole file.
 */
#include "EditorFile.h"

#include "Storage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou {

namespace {

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool endsWith(int fd, off_t size, std::string_view tail) {
    // A tail longer than the file cannot match. An empty tail reads zero bytes and matches any
    // file.
    if (tail.size() > static_cast<size_t>(size))
        return false;
    std::string bytes(tail.size(), '\0');
    const ssize_t n =
        ::pread(fd, bytes.data(), bytes.size(), size - static_cast<off_t>(tail.size()));
    return n == static_cast<ssize_t>(tail.size()) && bytes == tail;
}

std::atomic<void (*)()> g_beforeAppendLock{nullptr};

} // namespace

void setBeforeAppendLock(void (*hook)()) {
    g_beforeAppendLock = hook;
}

AppendOutcome AppendToFile(const Text& path, std::string_view bytes, dev_t device, ino_t inode,
                           off_t expectedSize, const timespec& expectedMtime,
                           std::string_view expectedTail) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A missing file gives NotInStep, so save falls back to a whole-file write.
    if (fd < 0)
        return AppendOutcome::NotInStep;
    if (void (*hook)() = g_beforeAppendLock.load())
        hook();
    struct stat st {};
    AppendOutcome outcome = AppendOutcome::Appended;
    int reason = 0;
    if (::fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode)
        outcome = AppendOutcome::NotInStep;
    else if (!isWritableFile(st)) {
        outcome = AppendOutcome::Refused;
        reason = EACCES;
    }
    // A hold or a whole-file write in progress keeps a lock on the file; flock conflicts between
    // separate opens inside one process as well.
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        outcome = AppendOutcome::Refused;
        reason = EBUSY;
    }
    // Another copy's whole-file write may have renamed a new file over the path between the
    // open and the lock: the bytes would go to a file no path names any more.
    else if (struct stat named{}; ::stat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
                                  named.st_ino != st.st_ino)
        outcome = AppendOutcome::NotInStep;
    else if (::fstat(fd, &st) != 0 || st.st_size != expectedSize ||
             !sameTime(st.st_mtim, expectedMtime) || !endsWith(fd, expectedSize, expectedTail))
        outcome = AppendOutcome::NotInStep;
    else if (!writeAllBytes(fd, bytes)) {
        // errno is kept before ftruncate can overwrite it.
        reason = errno;
        // Never leave half a tail behind: the file must hold the old or the new text.
        [[maybe_unused]] const int ignored = ::ftruncate(fd, expectedSize);
        outcome = AppendOutcome::Refused;
    }
    ::close(fd);
    // Set after close so the caller sees the reason; it is 0 for Appended and NotInStep.
    errno = reason;
    return outcome;
}

void EditorFile::noteLoaded(const Text& path, size_t textSize) {
    remember(path, textSize);
}

bool EditorFile::save(const Text& path, const Text& text,
                      std::optional<std::string_view> appended) {
    // Example: with 100 bytes known and 20 appended, text must be 120 bytes long.
    if (appended && m_known && m_known->path == path &&
        static_cast<size_t>(m_known->size) + appended->size() == text.size()) {
        const std::string_view before = std::string_view(text).substr(0, m_known->size);
        // The previous text's last bytes, up to AppendCheckBytes; a 100-byte previous text is
        // compared whole.
        const std::string_view tail =
            before.substr(before.size() - std::min(before.size(), AppendCheckBytes));
        const AppendOutcome outcome = AppendToFile(path, *appended, m_known->device, m_known->inode,
                                                   m_known->size, m_known->mtime, tail);
        if (outcome == AppendOutcome::Appended) {
            remember(path, text.size());
            return true;
        }
        // A refused append is not retried as a whole write, because the same cases would refuse
        // that too.
        if (outcome == AppendOutcome::Refused)
            return false;
    }
    // Forgotten first, so a failed whole write leaves no stale identity behind.
    m_known.reset();
    if (!WriteWholeFile(path, text))
        return false;
    remember(path, text.size());
    return true;
}

void EditorFile::remember(const Text& path, size_t size) {
    struct stat st {};
    // A size other than the text's, as after a read cut short at a NUL byte, leaves nothing
    // remembered.
    if (::stat(path.c_str(), &st) != 0 || st.st_size != static_cast<off_t>(size)) {
        m_known.reset();
        return;
    }
    m_known = Known{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

} // namespace lanzhou
