/*
 * Unit tests for whole-file reading and writing, the FileHold lock, the sync hook set through
 * setFileSync, and the working-folder and data-path helpers. Files are prepared and checked with
 * TempDir's direct byte helpers, so only the call under test goes through Storage. ForeignWriter
 * supplies a lock held by another process. SyncTest swaps in recordingSync to see what was on disk
 * at each sync and to inject errors. Tests that change the working folder or the read wait limit
 * set them back themselves.
 */
#include "Storage.h"

#include "ForeignWriter.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lanzhou {
namespace {

using test::fileExists;
using test::ForeignWriter;
using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

// Counts the entries directly in folder, without descending; tests use it to show that no
// temporary file remains beside the target.
size_t entriesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(ReadWholeFileTest, EndsAtNulOr1AOutsideTwoByteCharacters) {
    TempDir dir;
    struct Case {
        std::string bytes;
        Text text;
    };
    // Each case pairs raw bytes with the text ReadWholeFile must return. Reading stops at a
    // standalone NUL or 0x1A, but a 0x1A that is the second byte of a two-byte character after
    // lead byte 0xB0 is kept. A lead byte followed by NUL is dropped with the rest, so "a\xB0\0b"
    // gives "a". A trailing lead byte with no second byte is returned as it is, and a byte order
    // mark is not stripped.
    const Case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {std::string("a\x1A"
                     "b"),
         "a"},
        {std::string("a\0b", 3), "a"},
        {std::string("a\xB0\0b", 4), "a"},
        {std::string("\xB0\x1A"
                     "c\x1A"),
         "\xB0\x1A"
         "c"},
        {"\xEF\xBB\xBFkey", "\xEF\xBB\xBFkey"},
        {std::string("k\0e\0y\0", 6), "k"},
        {"ab\xB0", "ab\xB0"},
    };
    for (const auto& c : cases) {
        // Every case reuses one path; writeFileBytes truncates, so no bytes from an earlier case
        // remain.
        const std::string path = dir.file("f.txt");
        writeFileBytes(path, c.bytes);
        EXPECT_EQ(ReadWholeFile(path), c.text) << testing::PrintToString(c.bytes);
    }
}

TEST(ReadWholeFileTest, UnreadableFilesGiveTheEmptyTextAndAreNeverCreated) {
    TempDir dir;
    // A missing file, a path through a missing folder, the empty path and a folder all read as the
    // empty text, and the read must not create the missing file.
    EXPECT_EQ(ReadWholeFile(dir.file("missing.txt")), "");
    EXPECT_FALSE(fileExists(dir.file("missing.txt")));
    EXPECT_EQ(ReadWholeFile(dir.file("no/folder.txt")), "");
    EXPECT_EQ(ReadWholeFile(""), "");
    EXPECT_EQ(ReadWholeFile(dir.path()), "");

    const std::string readOnly = dir.file("ro.txt");
    writeFileBytes(readOnly, "kept");
    ::chmod(readOnly.c_str(), 0444);
    // A file without write permission also reads as the empty text, with or without a hold, and no
    // hold is taken on it.
    EXPECT_EQ(ReadWholeFile(readOnly), "");
    FileHold hold;
    EXPECT_EQ(ReadWholeFile(readOnly, &hold), "");
    EXPECT_FALSE(hold.active());
}

TEST(ReadWholeFileTest, OutcomeTellsAMissingFileFromAnUnreadableOne) {
    TempDir dir;
    writeFileBytes(dir.file("empty.txt"), "");
    writeFileBytes(dir.file("full.txt"), "x");
    writeFileBytes(dir.file("ro.txt"), "kept");
    ::chmod(dir.file("ro.txt").c_str(), 0444);
    const struct {
        std::string path;
        ReadOutcome outcome;
    } cases[] = {
        {dir.file("empty.txt"), ReadOutcome::Read},
        {dir.file("full.txt"), ReadOutcome::Read},
        {dir.file("missing.txt"), ReadOutcome::Missing},
        {dir.file("no/folder.txt"), ReadOutcome::Missing},
        {"", ReadOutcome::Missing},
        {dir.file("ro.txt"), ReadOutcome::Unreadable},
        {dir.path(), ReadOutcome::Unreadable},
    };
    for (const auto& c : cases) {
        // outcome starts at Read, so a call that never set it would fail every Missing and
        // Unreadable case.
        ReadOutcome outcome = ReadOutcome::Read;
        FileHold hold;
        ReadWholeFile(c.path, &hold, &outcome);
        EXPECT_EQ(outcome, c.outcome) << c.path;
        // The hold is active exactly when the outcome is Read.
        EXPECT_EQ(hold.active(), c.outcome == ReadOutcome::Read) << c.path;
    }
}

// A second running copy replacing the file holds a lock for a moment: the read waits for the new
// content instead of taking the moment for an empty file.
TEST(ReadWholeFileTest, WaitsForAnotherProcessToFinishWriting) {
    TempDir dir;
    const std::string path = dir.file("zz-1.txt");
    writeFileBytes(path, "old\r\n");
    // The writer holds the lock from construction and, after 300 ms, renames the new content in
    // before letting go. ReadWholeFile must block until then and return the new bytes, not the old
    // ones.
    ForeignWriter writer(path);
    writer.replaceLater("new\r\n", 300);
    ReadOutcome outcome{};
    FileHold hold;
    EXPECT_EQ(ReadWholeFile(path, &hold, &outcome), "new\r\n");
    EXPECT_EQ(outcome, ReadOutcome::Read);
    EXPECT_TRUE(hold.active());
}

TEST(ReadWholeFileTest, GivesUpOnALockThatStaysAndSaysSo) {
    TempDir dir;
    const std::string path = dir.file("zz-1.txt");
    writeFileBytes(path, "kept");
    ForeignWriter writer(path);
    // A 100 ms limit lets the held lock outlast the read; it is set back to 3 seconds before the
    // expectations are checked.
    setReadWaitLimit(std::chrono::milliseconds(100));
    ReadOutcome outcome{};
    EXPECT_EQ(ReadWholeFile(path, nullptr, &outcome), "");
    setReadWaitLimit(std::chrono::seconds(3));
    EXPECT_EQ(outcome, ReadOutcome::Unreadable);
    // Once the lock is released the same read succeeds, showing that the failure came from the
    // lock alone.
    writer.release();
    EXPECT_EQ(ReadWholeFile(path, nullptr, &outcome), "kept");
    EXPECT_EQ(outcome, ReadOutcome::Read);
}

TEST(WriteWholeFileTest, ReplacesContentWhole) {
    TempDir dir;
    const std::string path = dir.file("f.txt");
    EXPECT_TRUE(WriteWholeFile(path, "new\r\nlines\r\n"));
    EXPECT_EQ(readFileBytes(path), "new\r\nlines\r\n");
    EXPECT_EQ(ReadWholeFile(path), "new\r\nlines\r\n");
    // Saving the empty text leaves an empty file in place rather than removing it.
    EXPECT_TRUE(WriteWholeFile(path, ""));
    EXPECT_TRUE(fileExists(path));
    EXPECT_EQ(readFileBytes(path), "");
    // Only f.txt remains, so neither save left a temporary file.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(WriteWholeFileTest, FailuresKeepTheOldContentAndLeaveNoTemporaryFile) {
    TempDir dir;
    // An empty path and a path in a missing folder fail, and the missing folder is not created.
    EXPECT_FALSE(WriteWholeFile("", "x"));
    EXPECT_FALSE(WriteWholeFile(dir.file("missing/f.txt"), "x"));
    EXPECT_FALSE(fileExists(dir.file("missing")));

    const std::string readOnly = dir.file("ro.txt");
    writeFileBytes(readOnly, "old");
    ::chmod(readOnly.c_str(), 0444);
    // Mode 0444 refuses the save and keeps the old bytes; a folder as the target fails too.
    EXPECT_FALSE(WriteWholeFile(readOnly, "new"));
    EXPECT_EQ(readFileBytes(readOnly), "old");
    EXPECT_FALSE(WriteWholeFile(dir.path(), "x"));
    // The read-only file is the only entry, so no failed save left a temporary file.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// What each sync saw: a folder or a file, and what the target held at that moment.
struct SyncSeen {
    // Whether the synced descriptor is a folder, as fstat reports.
    bool folder;
    // The synced file's own bytes, read back through /proc; empty for a folder.
    std::string fileBytes;
    // What a direct read of the target path gave at the moment of the sync.
    std::string targetBytes;
};
// recordingSync is a plain function with no captures, so the state it records and the errors it
// injects live in globals that SyncTest::SetUp resets.
std::vector<SyncSeen> g_syncs;
std::string g_syncTarget;
// An errno value for the next folder or file sync to fail with; zero lets the sync succeed.
int g_failFolderSyncWith = 0;
int g_failFileSyncWith = 0;

// Stands in for the real sync. It records what was on disk, then returns -1 with errno set when a
// failure is configured, and 0 otherwise.
int recordingSync(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    SyncSeen seen{S_ISDIR(st.st_mode), {}, readFileBytes(g_syncTarget)};
    // The temporary file is open for writing only; read it again through its descriptor.
    if (!seen.folder)
        seen.fileBytes = readFileBytes("/proc/self/fd/" + std::to_string(fd));
    g_syncs.push_back(seen);
    const int fail = seen.folder ? g_failFolderSyncWith : g_failFileSyncWith;
    if (fail != 0) {
        errno = fail;
        return -1;
    }
    return 0;
}

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_syncs.clear();
        g_failFolderSyncWith = 0;
        g_failFileSyncWith = 0;
        g_syncTarget = m_dir.file("f.txt");
        writeFileBytes(g_syncTarget, "old");
        // Installs the recorder; TearDown passes nullptr so the recorder does not outlast the
        // fixture.
        setFileSync(recordingSync);
    }
    void TearDown() override { setFileSync(nullptr); }
    TempDir m_dir;
};

TEST_F(SyncTest, TheNewFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    ASSERT_TRUE(WriteWholeFile(g_syncTarget, "new"));
    // Exactly two syncs happen. The temporary file comes first, holding the new bytes while the
    // target still has the old ones. The folder follows once the rename has put the new bytes at
    // the target.
    ASSERT_EQ(g_syncs.size(), 2u);
    EXPECT_FALSE(g_syncs[0].folder);
    EXPECT_EQ(g_syncs[0].fileBytes, "new");
    EXPECT_EQ(g_syncs[0].targetBytes, "old");
    EXPECT_TRUE(g_syncs[1].folder);
    EXPECT_EQ(g_syncs[1].targetBytes, "new");
}

TEST_F(SyncTest, AWriteBackErrorFailsTheSave) {
    // The file's sync fails: the old content stays and no temporary file is left.
    g_failFileSyncWith = EIO;
    EXPECT_FALSE(WriteWholeFile(g_syncTarget, "new"));
    // The errno of the failed sync reaches the caller.
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(readFileBytes(g_syncTarget), "old");
    EXPECT_EQ(entriesIn(m_dir.path()), 1u);

    // The folder's: the new content is in place, but the caller hears of it.
    g_failFileSyncWith = 0;
    g_failFolderSyncWith = EIO;
    EXPECT_FALSE(WriteWholeFile(g_syncTarget, "new"));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(readFileBytes(g_syncTarget), "new");
    EXPECT_EQ(entriesIn(m_dir.path()), 1u);

    // A file system that cannot sync folders at all still saves.
    g_failFolderSyncWith = EINVAL;
    // EINVAL from a folder sync counts as a file system without folder sync, so the save succeeds.
    EXPECT_TRUE(WriteWholeFile(g_syncTarget, "newer"));
    EXPECT_EQ(readFileBytes(g_syncTarget), "newer");
}

TEST(WriteWholeFileTest, KeepsPermissionBits) {
    TempDir dir;
    const std::string path = dir.file("f.txt");
    writeFileBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    ASSERT_TRUE(WriteWholeFile(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared. The save renames a new file into place, so 0640 has
    // to be carried over to it.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileHoldTest, AHeldFileRefusesWritesUntilReleased) {
    TempDir dir;
    const std::string path = dir.file("held.txt");
    writeFileBytes(path, "old");
    FileHold hold;
    EXPECT_EQ(ReadWholeFile(path, &hold), "old");
    ASSERT_TRUE(hold.active());
    // While this process holds the file, a save fails and the bytes stay unchanged.
    EXPECT_FALSE(WriteWholeFile(path, "new"));
    EXPECT_EQ(readFileBytes(path), "old");
    // Another read still works while the hold lasts.
    EXPECT_EQ(ReadWholeFile(path), "old");
    hold.release();
    EXPECT_TRUE(WriteWholeFile(path, "new"));
    EXPECT_EQ(readFileBytes(path), "new");
}

TEST(FileHoldTest, AnEmptyFileIsHeldToo) {
    TempDir dir;
    const std::string path = dir.file("empty.txt");
    writeFileBytes(path, "");
    FileHold hold;
    EXPECT_EQ(ReadWholeFile(path, &hold), "");
    // A read of zero bytes still gives an active hold.
    EXPECT_TRUE(hold.active());
    EXPECT_FALSE(WriteWholeFile(path, "x"));
    EXPECT_EQ(readFileBytes(path), "");
}

TEST(FileHoldTest, RelativeAndAbsolutePathsNameOneFile) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("data")));
    const std::string absolute = dir.file("data/zz-1.txt");
    writeFileBytes(absolute, "seed");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // With the working folder at dir, the relative and the absolute path read the same file.
    EXPECT_EQ(ReadWholeFile("data/zz-1.txt"), ReadWholeFile(absolute));
    {
        FileHold hold;
        ReadWholeFile("data/zz-1.txt", &hold);
        // A hold taken through the relative path refuses saves through the absolute path and
        // through a path with . and .. parts, so the hold follows the file, not the spelling of
        // its path.
        EXPECT_FALSE(WriteWholeFile(absolute, "x"));
        EXPECT_FALSE(WriteWholeFile("./data/../data/zz-1.txt", "x"));
    }
    // The hold ended with its scope, so the save goes through.
    EXPECT_TRUE(WriteWholeFile(absolute, "x"));
    EXPECT_EQ(ReadWholeFile("data/zz-1.txt"), "x");
    std::filesystem::current_path(previous);
}

TEST(FileHoldTest, AHoldInAnotherProcessRefusesWrites) {
    TempDir dir;
    const std::string path = dir.file("shared.txt");
    writeFileBytes(path, "old");
    // The child sends y or n through ready and later signals there that it has released; done
    // tells the child when to release.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileHold hold;
        const bool ok = ReadWholeFile(path, &hold) == "old" && hold.active();
        char c = ok ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        hold.release();
        (void)!::write(ready[1], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // The hold in the child refuses this process's save.
    EXPECT_FALSE(WriteWholeFile(path, "new"));
    EXPECT_EQ(readFileBytes(path), "old");
    ASSERT_EQ(::write(done[1], &c, 1), 1);
    // Waits until the child has released before saving again.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(WriteWholeFile(path, "new"));
    EXPECT_EQ(readFileBytes(path), "new");
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST(WorkingFolderTest, FullPathWithoutCut) {
    TempDir dir;
    std::string deep = dir.path();
    // Nests folders until the path is at least 400 characters long, so WorkingFolder has to return
    // the whole path, not a cut one.
    while (deep.size() < 400) {
        deep += "/folder-with-a-rather-long-name";
        ASSERT_TRUE(std::filesystem::create_directory(deep));
    }
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(deep);
    // canonical resolves any link in the temporary folder's path, as the working folder is
    // reported resolved.
    EXPECT_EQ(WorkingFolder(), std::filesystem::canonical(deep).string());
    std::filesystem::current_path(previous);
}

TEST(DataPathTest, UnknownFolderGivesRelativePaths) {
    // An empty folder leaves the relative path as it is, and a folder of / adds no double slash.
    EXPECT_EQ(dataPath("", "data/tarnis.txt"), "data/tarnis.txt");
    EXPECT_EQ(dataPath("/home/u", "data/tarnis.txt"), "/home/u/data/tarnis.txt");
    EXPECT_EQ(dataPath("/", "data/tarnis.txt"), "/data/tarnis.txt");
}

TEST(DataPathTest, EnsureDataFolderMakesItOnce) {
    TempDir dir;
    // ensureDataFolder succeeds whether or not data already exists and keeps its contents; it
    // fails when the given parent is a file.
    EXPECT_TRUE(ensureDataFolder(dir.path()));
    writeFileBytes(dir.file("data/keep.txt"), "x");
    EXPECT_TRUE(ensureDataFolder(dir.path()));
    EXPECT_EQ(readFileBytes(dir.file("data/keep.txt")), "x");
    writeFileBytes(dir.file("blocker"), "");
    EXPECT_FALSE(ensureDataFolder(dir.file("blocker")));
}

} // namespace
} // namespace lanzhou
