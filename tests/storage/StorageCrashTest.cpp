/*
 * Crash tests for WriteWholeFile run each save in a forked child, so the save can be cut short by
 * a file-size limit or killed outright, and the parent then checks the file on disk. The first
 * test expects a save that runs out of room to report failure, keep the old bytes and leave only
 * the target in the folder. The second kills a child that keeps saving two contents in turn, at
 * random moments, and each time expects one whole content.
 */
#include "Storage.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lanzhou {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

// A write that runs out of room part way (a full disk, a quota) must keep the old content.
TEST(StorageCrashTest, WriteBeyondTheFileSizeLimitKeepsTheOldContent) {
    TempDir dir;
    const std::string path = dir.file("f.txt");
    const std::string old(1000, 'o');
    writeFileBytes(path, old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 100000 bytes against a 4096-byte limit cannot fit, and the exit code is inverted so that
        // exit 0 means the save reported failure.
        const bool ok = WriteWholeFile(path, std::string(100000, 'n'));
        ::_exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write reported success";
    EXPECT_EQ(readFileBytes(path), old);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

// A process killed at any moment of a save leaves the whole old or the whole new content.
TEST(StorageCrashTest, KilledWriterLeavesOldOrNewContentWhole) {
    TempDir dir;
    const std::string path = dir.file("f.txt");
    const std::string a(300000, 'a');
    const std::string b(200000, 'b');
    writeFileBytes(path, a);
    std::mt19937 rng(5);
    // Each round forks a fresh child and kills it after 200 to 5199 microseconds, so the kill
    // lands at different points of a save.
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                WriteWholeFile(path, i % 2 ? a : b);
        }
        ::usleep(200 + rng() % 5000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string content = readFileBytes(path);
        ASSERT_TRUE(content == a || content == b)
            << "round " << round << ": " << content.size() << " bytes";
    }
}

} // namespace
} // namespace lanzhou
