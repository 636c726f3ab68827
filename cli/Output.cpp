#include "Output.h"

#include "Storage.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::cli {

namespace {

constexpr size_t kBufferSize = 1 << 16;

// The temporary file being written, for the signal handler: a fixed buffer it can read at any
// moment, its first byte zero while there is none.
char g_temporary[4096];

void setSignalTemporary(const std::string& path) {
    g_temporary[0] = '\0';
    if (path.size() >= sizeof g_temporary)
        return;
    std::memcpy(g_temporary + 1, path.c_str() + 1, path.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temporary[0] = path.empty() ? '\0' : path[0];
}

extern "C" void removeTemporaryAndEnd(int signal) {
    if (g_temporary[0] != '\0')
        ::unlink(g_temporary);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::string describe(const std::string& path, int error) {
    return "cannot write " + path + ": " + std::strerror(error);
}

} // namespace

std::string temporaryFor(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".partial";
}

void removeTemporaryOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

Output::~Output() {
    abandon();
}

void Output::openStandardOutput() {
    m_fd = STDOUT_FILENO;
    m_ownsFd = false;
}

bool Output::openFile(const std::string& path, std::string* error) {
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !isWritableFile(st)) {
        *error = "cannot write " + path + ": not a writable regular file";
        return false;
    }
    m_path = path;
    m_temporary = temporaryFor(path);
    // The temporary's name is fixed, so a killed run's leftover is reused, not piled up; the
    // lock keeps a second run with the same target away from it.
    const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = describe(path, errno);
        m_temporary.clear();
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        m_temporary.clear();
        *error = "cannot write " + path + ": another run is writing it";
        return false;
    }
    // The replacement keeps the permissions of the file it replaces.
    if (::ftruncate(fd, 0) != 0 || (exists && ::fchmod(fd, st.st_mode & 07777) != 0)) {
        *error = describe(path, errno);
        ::close(fd);
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        return false;
    }
    m_fd = fd;
    m_ownsFd = true;
    setSignalTemporary(m_temporary);
    return true;
}

void Output::write(std::string_view bytes) {
    if (m_fd < 0)
        return;
    if (m_buffer.size() + bytes.size() < kBufferSize) {
        m_buffer.append(bytes);
        return;
    }
    flush();
    // A large piece (a whole refined list) goes out as it is, not copied into the buffer first.
    if (!m_failed && !writeAllBytes(m_fd, bytes))
        m_failed = true;
}

bool Output::flush() {
    if (!m_failed && !writeAllBytes(m_fd, m_buffer))
        m_failed = true;
    m_buffer.clear();
    return !m_failed;
}

bool Output::finish(std::string* error) {
    if (m_fd < 0)
        return true;
    const int savedErrno = flush() ? 0 : errno;
    if (m_failed) {
        *error = describe(m_path.empty() ? "standard output" : m_path, savedErrno);
        abandon();
        return false;
    }
    if (!m_ownsFd) {
        m_fd = -1;
        return true;
    }
    if (::fsync(m_fd) != 0 || ::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        *error = describe(m_path, errno);
        abandon();
        return false;
    }
    // The rename lasts through a power loss only once the folder is synced; a folder that
    // cannot be synced at all is no reason to fail a finished run.
    syncFolderOf(m_path);
    setSignalTemporary({});
    ::close(m_fd);
    m_fd = -1;
    m_temporary.clear();
    return true;
}

void Output::abandon() {
    if (m_fd >= 0 && m_ownsFd) {
        setSignalTemporary({});
        ::unlink(m_temporary.c_str());
        ::close(m_fd);
    }
    m_fd = -1;
    m_temporary.clear();
    m_buffer.clear();
}

bool replaceFile(const std::string& path, std::string_view bytes, std::string* error) {
    Output output;
    if (!output.openFile(path, error))
        return false;
    output.write(bytes);
    return output.finish(error);
}

std::string temporaryBeside(const std::string& path) {
    // Not the name `Output` uses, so a run can hold that one locked while a library writes this.
    return temporaryFor(path) + ".workbook";
}

bool placeFinished(const std::string& temporary, const std::string& path, std::string* error) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = describe(path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace lanzhou::cli
