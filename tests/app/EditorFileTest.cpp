#include "EditorFile.h"

#include "Storage.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::test {
namespace {

TEST(EditorFileTest, AppendsOnlyWhileTheFileIsAsLeft) {
    TempDir dir;
    const Text path = dir.file("jg.txt");
    EditorFile file;
    ASSERT_TRUE(file.save(path, "a\r\n", std::nullopt));
    ASSERT_TRUE(file.save(path, "a\r\nb\r\n", std::string_view("b\r\n")));
    EXPECT_EQ(readFileBytes(path), "a\r\nb\r\n");

    // Changed behind our back (same size, other bytes, newer time): written whole.
    writeFileBytes(path, "zzzzzz");
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    ASSERT_TRUE(file.save(path, "a\r\nb\r\nc", std::string_view("c")));
    EXPECT_EQ(readFileBytes(path), "a\r\nb\r\nc");

    // Deleted: created again with the whole text.
    ::unlink(path.c_str());
    ASSERT_TRUE(file.save(path, "a\r\nb\r\ncd", std::string_view("d")));
    EXPECT_EQ(readFileBytes(path), "a\r\nb\r\ncd");

    // Another path: never appended to.
    const Text other = dir.file("other.txt");
    writeFileBytes(other, "a\r\nb\r\ncd");
    ASSERT_TRUE(file.save(other, "a\r\nb\r\ncde", std::string_view("e")));
    EXPECT_EQ(readFileBytes(other), "a\r\nb\r\ncde");
}

TEST(EditorFileTest, HeldAndReadOnlyFilesRefuseBothWays) {
    TempDir dir;
    const Text path = dir.file("jg.txt");
    for (const bool append : {false, true}) {
        EditorFile file;
        ASSERT_TRUE(file.save(path, "base", std::nullopt));
        {
            FileHold hold;
            ReadWholeFile(path, &hold);
            ASSERT_TRUE(hold.active());
            const auto tail = append ? std::optional<std::string_view>("+") : std::nullopt;
            EXPECT_FALSE(file.save(path, "base+", tail)) << append;
            EXPECT_EQ(readFileBytes(path), "base");
        }
        ::chmod(path.c_str(), 0444);
        const auto tail = append ? std::optional<std::string_view>("+") : std::nullopt;
        EXPECT_FALSE(file.save(path, "base+", tail)) << append;
        EXPECT_EQ(readFileBytes(path), "base");
        ::chmod(path.c_str(), 0644);
        // Once free again the next change writes the editor's whole text.
        EXPECT_TRUE(file.save(path, "base+-",
                              append ? std::optional<std::string_view>("-") : std::nullopt));
        EXPECT_EQ(readFileBytes(path), "base+-");
    }
}

TEST(EditorFileTest, LoadedFileCutAtNulIsNotInStep) {
    TempDir dir;
    const Text path = dir.file("jg.txt");
    writeFileBytes(path, std::string("ab\0cd", 5));
    EditorFile file;
    file.noteLoaded(path, 2); // the read stopped at the NUL
    ASSERT_TRUE(file.save(path, "abX", std::string_view("X")));
    EXPECT_EQ(readFileBytes(path), "abX");
}

TEST(EditorFileTest, AppendToFileChecksIdentity) {
    TempDir dir;
    const Text path = dir.file("f.txt");
    writeFileBytes(path, "12");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino + 1, 2, st.st_mtim, "12"),
              AppendOutcome::NotInStep);
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino, 5, st.st_mtim, "12"),
              AppendOutcome::NotInStep);
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino, 2, st.st_mtim, "13"),
              AppendOutcome::NotInStep);
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino, 2, st.st_mtim, "012"),
              AppendOutcome::NotInStep);
    EXPECT_EQ(AppendToFile(dir.file("missing"), "3", st.st_dev, st.st_ino, 2, st.st_mtim, ""),
              AppendOutcome::NotInStep);
    EXPECT_EQ(readFileBytes(path), "12");
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino, 2, st.st_mtim, "2"),
              AppendOutcome::Appended);
    EXPECT_EQ(readFileBytes(path), "123");
}

// Another copy replaces the file (temporary file and rename) after this one opened it for an
// append and before it locked it.
Text g_replacedPath;
void replaceBeforeTheLock() {
    ASSERT_TRUE(WriteWholeFile(g_replacedPath, "a\r\n"));
}

TEST(EditorFileTest, AnAppendToAFileReplacedBeforeItsLockSavesWhole) {
    TempDir dir;
    g_replacedPath = dir.file("jg.txt");
    EditorFile file;
    ASSERT_TRUE(file.save(g_replacedPath, "a\r\n", std::nullopt));
    setBeforeAppendLock(replaceBeforeTheLock);
    const bool saved = file.save(g_replacedPath, "a\r\nb\r\n", std::string_view("b\r\n"));
    setBeforeAppendLock(nullptr);
    EXPECT_TRUE(saved);
    EXPECT_EQ(readFileBytes(g_replacedPath), "a\r\nb\r\n");
}

// Another program rewrites the file in place with as many bytes, within one tick of the kernel's
// file clock: device, inode, size and time stay as this process left them. The time is put back
// by hand, so the test does not depend on how fine the clock is.
TEST(EditorFileTest, SameSizeRewriteWithinOneClockTickIsNoticed) {
    const struct {
        const char* what;
        Text before;
        size_t changedAt;
    } cases[] = {
        {"short file, first byte", "one\r\n", 0},
        {"short file, last byte", "one\r\n", 4},
        {"long file, near the end", Text(20000, 'k') + "\r\n", 19990},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const Text path = dir.file("jg.txt");
        EditorFile file;
        ASSERT_TRUE(file.save(path, c.before, std::nullopt));
        struct stat left {};
        ASSERT_EQ(::stat(path.c_str(), &left), 0);

        Text foreign = c.before;
        foreign[c.changedAt] = 'X';
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, foreign.data(), foreign.size(), 0),
                  static_cast<ssize_t>(foreign.size()));
        ::close(fd);
        const timespec times[2] = {left.st_atim, left.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        ASSERT_EQ(now.st_ino, left.st_ino);
        ASSERT_EQ(now.st_size, left.st_size);
        ASSERT_EQ(now.st_mtim.tv_nsec, left.st_mtim.tv_nsec);

        ASSERT_TRUE(file.save(path, c.before + "two\r\n", std::string_view("two\r\n")));
        EXPECT_EQ(readFileBytes(path), c.before + "two\r\n") << c.what;
    }
}

} // namespace
} // namespace lanzhou::test
