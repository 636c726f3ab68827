/*
 * Tests StateJournal, a file that keeps each fetched answer under its level, line and keyword, so
 * a later run with the same arguments can take the answer instead of asking again. Answers kept
 * through one journal object are found by a later open of the same path. keptAtOpening counts what
 * was found, and take hands each answer out at most once. The tests also cover a torn last record,
 * changed arguments, a file that is not a state file, and a path that cannot be created.
 */
#include "StateJournal.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace lanzhou::cli {
namespace {

using test::readFileBytes;
using test::TempDir;
using test::writeFileBytes;

// The argument text a journal is opened with. Reopening with a different text is refused, and the
// error names the line that changed.
const std::string kArguments = "seeds=1/2\nsource=related\ndepth=2\nformat=txt\nencoding=gbk\n";

// On failure the test is marked failed with the error text, but the null pointer is still
// returned, so callers ASSERT on it.
std::unique_ptr<StateJournal> openJournal(const std::string& path,
                                          const std::string& arguments = kArguments) {
    std::string error;
    auto journal = StateJournal::open(path, arguments, &error);
    EXPECT_TRUE(journal) << error;
    return journal;
}

TEST(StateJournalTest, KeepsAnswersForTheNextRun) {
    TempDir dir;
    const std::string path = dir.file("state");
    {
        auto journal = openJournal(path);
        ASSERT_TRUE(journal);
        EXPECT_TRUE(journal->keep(1, 0, "a", {true, "ab\r\nac\r\n"}));
        EXPECT_TRUE(journal->keep(1, 2, "b", {false, ""}));
        EXPECT_TRUE(journal->keep(2, 0, "ab", {true, ""}));
    }
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->keptAtOpening(), 3u);
    // An answer is found only when level, line and keyword all match what keep was given.
    EXPECT_EQ(journal->take(1, 0, "a"), (RelatedKeywords{true, "ab\r\nac\r\n"}));
    EXPECT_EQ(journal->take(1, 0, "a"), std::nullopt) << "each answer is handed out once";
    // The line now holds another keyword (an earlier level came out different): ask again.
    EXPECT_EQ(journal->take(1, 2, "c"), std::nullopt);
    EXPECT_EQ(journal->take(2, 0, "ab"), (RelatedKeywords{true, ""}));
    EXPECT_EQ(journal->take(2, 1, "x"), std::nullopt);
}

// Keyed by keyword, the level and line no longer matter. Of two records for the same keyword, the
// later one wins, so x yields "new" and the count at opening is two distinct answers, not three
// records.
TEST(StateJournalTest, ByKeywordServesAnswersKeptByEitherKey) {
    TempDir dir;
    const std::string path = dir.file("state");
    {
        // A run that asked every line kept x twice, the second answer last.
        auto journal = openJournal(path);
        ASSERT_TRUE(journal);
        EXPECT_TRUE(journal->keep(1, 0, "x", {true, "old\r\n"}));
        EXPECT_TRUE(journal->keep(2, 5, "y", {false, ""}));
        EXPECT_TRUE(journal->keep(2, 7, "x", {true, "new\r\n"}));
    }
    std::string error;
    auto journal = StateJournal::open(path, kArguments, &error, StateJournal::Key::Keyword);
    ASSERT_TRUE(journal) << error;
    EXPECT_EQ(journal->keptAtOpening(), 2u);
    // Any line may ask: the keyword alone finds the answer, once.
    EXPECT_EQ(journal->take(3, 1, "x"), (RelatedKeywords{true, "new\r\n"}));
    EXPECT_EQ(journal->take(1, 0, "x"), std::nullopt);
    EXPECT_EQ(journal->take(1, 0, "y"), (RelatedKeywords{false, ""}));
    EXPECT_EQ(journal->take(1, 0, "z"), std::nullopt);
    EXPECT_TRUE(journal->keep(1, 0, "z", {true, "z1\r\n"}));
    journal.reset();
    // What a keyword-keyed run kept serves a run that asks every line at the same line.
    auto lines = openJournal(path);
    EXPECT_EQ(lines->take(1, 0, "z"), (RelatedKeywords{true, "z1\r\n"}));
}

TEST(StateJournalTest, DropsATornLastRecordAndGoesOnAfterTheLastWholeOne) {
    TempDir dir;
    const std::string path = dir.file("state");
    {
        auto journal = openJournal(path);
        journal->keep(1, 0, "a", {true, "a1\r\n"});
        journal->keep(1, 1, "b", {true, "b1\r\n"});
    }
    const std::string whole = readFileBytes(path);
    // Cuts of 1, 4, 7 … 19 bytes each tear the second record and leave the first whole. The new
    // keep must then follow the first record, so the reopened file holds two whole records with
    // b2.
    for (size_t cut = 1; cut < 20; cut += 3) {
        writeFileBytes(path, whole.substr(0, whole.size() - cut));
        {
            auto journal = openJournal(path);
            ASSERT_TRUE(journal);
            EXPECT_EQ(journal->keptAtOpening(), 1u) << cut;
            journal->keep(1, 1, "b", {true, "b2\r\n"});
        }
        auto journal = openJournal(path);
        EXPECT_EQ(journal->keptAtOpening(), 2u) << cut;
        EXPECT_EQ(journal->take(1, 1, "b"), (RelatedKeywords{true, "b2\r\n"})) << cut;
    }
}

TEST(StateJournalTest, RefusesOtherArgumentsAndForeignFiles) {
    TempDir dir;
    const std::string path = dir.file("state");
    // The temporary journal is destroyed at the end of this statement, before the file is read.
    openJournal(path)->keep(1, 0, "a", {true, "a1\r\n"});
    const std::string before = readFileBytes(path);

    std::string error;
    std::string other = kArguments;
    // Replaces the 7 characters "depth=2" with "depth=3".
    other.replace(other.find("depth=2"), 7, "depth=3");
    EXPECT_FALSE(StateJournal::open(path, other, &error));
    EXPECT_NE(error.find("depth"), std::string::npos) << error;
    // Only the line that differs is named in the error; format matches and is not mentioned.
    EXPECT_EQ(error.find("format"), std::string::npos) << error;
    // A refused open leaves the file's bytes as they were.
    EXPECT_EQ(readFileBytes(path), before);

    const std::string foreign = dir.file("notes.txt");
    writeFileBytes(foreign, "my notes\n");
    EXPECT_FALSE(StateJournal::open(foreign, kArguments, &error));
    EXPECT_NE(error.find("not a lanzhou-cli state file"), std::string::npos) << error;
    EXPECT_EQ(readFileBytes(foreign), "my notes\n");
}

TEST(StateJournalTest, StartsAfreshWhenKilledBeforeTheFirstRecordWasWhole) {
    TempDir dir;
    const std::string path = dir.file("state");
    // The file holds only what opening with other arguments wrote. With two bytes cut, no record
    // is whole, and opening with kArguments succeeds with nothing kept instead of being refused.
    openJournal(path, "old arguments\n");
    const std::string first = readFileBytes(path);
    writeFileBytes(path, first.substr(0, first.size() - 2));
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->keptAtOpening(), 0u);
}

TEST(StateJournalTest, ReportsAFileItCannotCreate) {
    TempDir dir;
    std::string error;
    // The parent folder "missing" does not exist, so the file cannot be created.
    EXPECT_FALSE(StateJournal::open(dir.file("missing/state"), kArguments, &error));
    EXPECT_NE(error.find("cannot open state file"), std::string::npos) << error;
}

} // namespace
} // namespace lanzhou::cli
