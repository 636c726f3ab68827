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
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino + 1, 2, st.st_mtim),
              AppendOutcome::NotInStep);
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino, 5, st.st_mtim),
              AppendOutcome::NotInStep);
    EXPECT_EQ(AppendToFile(dir.file("missing"), "3", st.st_dev, st.st_ino, 2, st.st_mtim),
              AppendOutcome::NotInStep);
    EXPECT_EQ(readFileBytes(path), "12");
    EXPECT_EQ(AppendToFile(path, "3", st.st_dev, st.st_ino, 2, st.st_mtim),
              AppendOutcome::Appended);
    EXPECT_EQ(readFileBytes(path), "123");
}

} // namespace
} // namespace lanzhou::test
