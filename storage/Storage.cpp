#include "Storage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lanzhou {

namespace {

// Files held by this process, keyed by device and inode so two spellings of one path agree.
// The flock taken beside it covers other processes.
class HoldRegistry {
public:
    void add(dev_t device, ino_t inode) {
        std::lock_guard lock(m_mutex);
        ++m_holds[{device, inode}];
    }
    void remove(dev_t device, ino_t inode) {
        std::lock_guard lock(m_mutex);
        const auto it = m_holds.find({device, inode});
        if (it != m_holds.end() && --it->second == 0)
            m_holds.erase(it);
    }
    bool held(dev_t device, ino_t inode) const {
        std::lock_guard lock(m_mutex);
        return m_holds.count({device, inode}) != 0;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<dev_t, ino_t>, int> m_holds;
};

HoldRegistry& registry() {
    static HoldRegistry instance;
    return instance;
}

int openExisting(const Text& path) {
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::atomic<std::chrono::milliseconds> g_readWaitLimit{std::chrono::seconds(3)};

std::atomic<int (*)(int)> g_sync{nullptr};

// Opens the file at `path` under a shared lock. Another process's write holds an exclusive lock
// for milliseconds and then renames a new file into place, so a read that meets one waits and
// opens the path again; once locked, the path must still name the file that was opened.
int openLocked(const Text& path, struct stat& st, ReadOutcome& outcome) {
    const auto deadline = std::chrono::steady_clock::now() + g_readWaitLimit.load();
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        const int fd = openExisting(path);
        if (fd < 0) {
            outcome = errno == ENOENT || errno == ENOTDIR ? ReadOutcome::Missing
                                                          : ReadOutcome::Unreadable;
            return -1;
        }
        outcome = ReadOutcome::Unreadable;
        if (::fstat(fd, &st) != 0 || !isWritableFile(st)) {
            ::close(fd);
            return -1;
        }
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            struct stat now {};
            if (::stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
                now.st_ino == st.st_ino)
                return fd;
        } else if (errno != EWOULDBLOCK) {
            ::close(fd);
            return -1;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

bool readAll(int fd, Bytes& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// Ends the text at NUL or 0x1A, walking two-byte characters so their second byte is not tested;
// a NUL second byte ends the text before its lead byte.
Text cutAtEnd(const Bytes& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x00 || b == 0x1A)
            break;
        if (isLeadByte(b) && i + 1 < bytes.size()) {
            if (bytes[i + 1] == '\0')
                break;
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes.substr(0, i);
}

Text temporaryPathFor(const Text& path) {
    static std::atomic<unsigned> counter{0};
    const auto slash = path.rfind('/');
    const Text folder = slash == Text::npos ? Text() : path.substr(0, slash + 1);
    const Text name = slash == Text::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

} // namespace

FileHold::~FileHold() {
    release();
}

FileHold::FileHold(FileHold&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_device(other.m_device), m_inode(other.m_inode) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

void FileHold::release() {
    if (m_fd < 0)
        return;
    registry().remove(m_device, m_inode);
    ::close(m_fd);
    m_fd = -1;
}

Text ReadWholeFile(const Text& path, FileHold* hold, ReadOutcome* outcome) {
    ReadOutcome ignored{};
    ReadOutcome& result = outcome != nullptr ? *outcome : ignored;
    if (hold != nullptr)
        hold->release();
    result = ReadOutcome::Missing;
    if (path.empty())
        return Text();
    struct stat st {};
    const int fd = openLocked(path, st, result);
    if (fd < 0)
        return Text();
    Bytes bytes;
    if (!readAll(fd, bytes)) {
        ::close(fd);
        result = ReadOutcome::Unreadable;
        return Text();
    }
    if (hold != nullptr) {
        registry().add(st.st_dev, st.st_ino);
        hold->m_fd = fd;
        hold->m_device = st.st_dev;
        hold->m_inode = st.st_ino;
    } else {
        ::close(fd);
    }
    result = ReadOutcome::Read;
    return cutAtEnd(bytes);
}

void setReadWaitLimit(std::chrono::milliseconds limit) {
    g_readWaitLimit = limit;
}

bool WriteWholeFile(const Text& path, const Text& content) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st {};
    int lockFd = -1;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (!isWritableFile(st)) {
            errno = EACCES;
            return false;
        }
        if (registry().held(st.st_dev, st.st_ino)) {
            errno = EBUSY;
            return false;
        }
        lockFd = openExisting(path);
        if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            if (lockFd >= 0) {
                ::close(lockFd);
                errno = EBUSY;
            }
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }
    const Text temporary = temporaryPathFor(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool ok = fd >= 0;
    if (ok && exists)
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    if (ok)
        ok = writeAllBytes(fd, content);
    // Without the sync a power loss after the rename can leave an empty file on some file
    // systems, and a write-back error would go unseen.
    if (ok)
        ok = syncFile(fd);
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    // The new content is in place. A folder that cannot be synced at all (some file systems
    // refuse it) only risks the rename after a power loss; a write-back error is reported, so
    // the caller saves again.
    const bool renamed = ok;
    if (renamed && !syncFolderOf(path) && errno == EIO)
        ok = false;
    const int reason = errno;
    if (!renamed && fd >= 0)
        ::unlink(temporary.c_str());
    if (lockFd >= 0)
        ::close(lockFd);
    errno = reason;
    return ok;
}

void setFileSync(int (*sync)(int fd)) {
    g_sync = sync;
}

bool syncFile(int fd) {
    int (*sync)(int) = g_sync.load();
    // The data and what is needed to read it back (the size) is all a rename over the old file
    // needs; the times are not worth a second write.
    return (sync != nullptr ? sync(fd) : ::fdatasync(fd)) == 0;
}

bool syncFolderOf(const Text& path) {
    const auto slash = path.rfind('/');
    const Text folder = slash == Text::npos ? Text(".")
                        : slash == 0        ? Text("/")
                                            : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncFile(fd);
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return ok;
}

bool isWritableFile(const struct stat& st) {
    // Root could open a file without write bits for writing anyway, so the bits decide.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool writeAllBytes(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Text WorkingFolder() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return Text(buffer.c_str());
        if (errno != ERANGE)
            return Text();
        buffer.resize(buffer.size() * 2);
    }
}

Text dataPath(const Text& folder, const Text& relative) {
    if (folder.empty())
        return relative;
    if (folder.back() == '/')
        return folder + relative;
    return folder + "/" + relative;
}

bool ensureDataFolder(const Text& folder) {
    const Text path = dataPath(folder, "data");
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace lanzhou
