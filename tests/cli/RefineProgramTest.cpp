// The filter and dedupe commands against the examples the window's buttons are held to.
#include "Gbk.h"
#include "ProgramRun.h"
#include "Storage.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lanzhou::test {
namespace {

// In these cases filter keeps each line containing a seed, case-sensitively and with duplicates
// kept. It drops blank lines and ignores a blank seed line. dedupe keeps the last copy of each
// line where it stood, and keeps every blank line. A last line without a line end comes back
// ending in CR LF. The last cases show the input's encoding recognised from its bytes, while
// --encoding picks the encoding written.
TEST(RefineProgramTest, GivesTheButtonsLines) {
    TempDir dir;
    writeFileBytes(dir.file("seeds"), "a\r\nb\r\n");
    writeFileBytes(dir.file("blank-seed"), "a\r\n\r\nb\r\n");
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        std::string out;
    } cases[] = {
        {{"filter", "--seeds", dir.file("seeds")},
         "xa\r\nyy\r\nbz\r\nxa\r\n",
         "xa\r\nbz\r\nxa\r\n"},
        {{"filter", "--seeds", dir.file("seeds"), "-"}, "ABC\r\n\r\nab\r\n", "ab\r\n"},
        {{"filter", "--seeds", dir.file("blank-seed")}, "q\r\n\r\nr", "q\r\nr\r\n"},
        {{"dedupe"}, "a\r\nb\r\na\r\n", "b\r\na\r\n"},
        {{"dedupe"}, "a\r\n\r\n\r\na\r\n", "\r\n\r\na\r\n"},
        {{"dedupe"}, "A\r\na\r\n", "A\r\na\r\n"},
        {{"dedupe"}, "\r\n", "\r\n"},
        {{"dedupe"}, "", ""},
        // UTF-8 with LF comes back as UTF-8 with the window's CR LF; GBK stays GBK.
        {{"dedupe"}, "手机\n手\n手机\n", "手\r\n手机\r\n"},
        {{"dedupe", "--encoding", "gbk"}, "手机\n手机\n", gbk("手机") + "\r\n"},
        {{"dedupe"}, gbk("手机") + "\r\n" + gbk("手机") + "\r\n", gbk("手机") + "\r\n"},
        {{"filter", "--seeds", dir.file("seeds"), "--encoding=utf-8"},
         gbk("a手") + "\r\n",
         "a手\r\n"},
    };
    for (const auto& c : cases) {
        // Each case's input goes on standard input and its result is read from standard output.
        const ProgramResult result = runProgram(c.arguments, c.input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.input);
    }
}

// With --output the result goes to that file and --quiet keeps standard error empty.
TEST(RefineProgramTest, WritesTheOutputFileOnlyWhenDone) {
    TempDir dir;
    writeFileBytes(dir.file("in"), "a\r\nb\r\na\r\n");
    const ProgramResult done =
        runProgram({"dedupe", dir.file("in"), "--output", dir.file("out"), "--quiet"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(readFileBytes(dir.file("out")), "b\r\na\r\n");

    const ProgramResult missing =
        runProgram({"dedupe", dir.file("nope"), "--output", dir.file("o2")});
    // A missing input exits with status 2, and afterwards neither o2 nor ".o2.partial" exists.
    EXPECT_EQ(missing.status, 2);
    EXPECT_FALSE(fileExists(dir.file("o2")));
    EXPECT_FALSE(fileExists(dir.file(".o2.partial")));
}

// As the window's buttons do: the category's result file in place, its seed file as seeds, the
// window's holds waited for.
TEST(RefineProgramTest, WorksOnACategorysResultsInPlace) {
    TempDir dir;
    ASSERT_TRUE(ensureDataFolder(dir.path()));
    // zz-2.txt serves as category 2's seeds and jg-2.txt as its results.
    writeFileBytes(dir.file("data/zz-2.txt"), gbk("手机\r\n"));
    writeFileBytes(dir.file("data/jg-2.txt"), gbk("手机壳\r\n电脑\r\n手机壳\r\n手机\r\n"));
    FileHold hold;
    // The FileHold takes jg-2.txt the way the window would, and a thread releases it after 300 ms.
    // The filter run is expected to succeed even though it starts while the hold is taken.
    ReadWholeFile(dir.file("data/jg-2.txt"), &hold);
    ASSERT_TRUE(hold.active());
    std::thread release([&hold] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        hold.release();
    });
    // Output goes back into jg-2.txt, so standard output stays empty. "02" here and "2" below both
    // name category 2.
    const ProgramResult filtered = runProgram({"filter", "--data", dir.path(), "--category", "02"});
    release.join();
    EXPECT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_EQ(filtered.out, "");
    // 电脑 lacks the seed 手机 and goes; the duplicate 手机壳 stays until dedupe.
    EXPECT_EQ(readFileBytes(dir.file("data/jg-2.txt")), gbk("手机壳\r\n手机壳\r\n手机\r\n"));
    const ProgramResult deduped = runProgram({"dedupe", "--data", dir.path(), "--category", "2"});
    EXPECT_EQ(deduped.status, 0) << deduped.err;
    // dedupe keeps the last copy of 手机壳, and the seed file is left as it was.
    EXPECT_EQ(readFileBytes(dir.file("data/jg-2.txt")), gbk("手机壳\r\n手机\r\n"));
    EXPECT_EQ(readFileBytes(dir.file("data/zz-2.txt")), gbk("手机\r\n"));

    // Other seeds may be given; a category without a seed file is refused before anything.
    writeFileBytes(dir.file("seeds"), "壳\n");
    // The seed "壳" given with --seeds takes the place of zz-2.txt, so only 手机壳 lines remain.
    EXPECT_EQ(runProgram(
                  {"filter", "--seeds", dir.file("seeds"), "--data", dir.path(), "--category", "2"})
                  .status,
              0);
    EXPECT_EQ(readFileBytes(dir.file("data/jg-2.txt")), gbk("手机壳\r\n"));
    // Category 3 has results but no zz-3.txt seed file.
    writeFileBytes(dir.file("data/jg-3.txt"), "kept\r\n");
    // Refused here: filter on a category without seeds, --data without --category, --category
    // without --data, and --output or an extra input file alongside a category. A category with no
    // files is refused too. Each run exits 2 with one line on standard error. jg-3.txt is left
    // untouched and no file "o" is created.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"filter", "--data", dir.path(), "--category", "3"},
             {"dedupe", "--data", dir.path()},
             {"dedupe", "--category", "3"},
             {"dedupe", "--data", dir.path(), "--category", "3", "--output", dir.file("o")},
             {"dedupe", "--data", dir.path(), "--category", "3", dir.file("seeds")},
             {"dedupe", "--data", dir.path(), "--category", "4"},
         }) {
        const ProgramResult result = runProgram(bad);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(bad);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(readFileBytes(dir.file("data/jg-3.txt")), "kept\r\n");
    EXPECT_FALSE(fileExists(dir.file("o")));
}

// Covered: filter without --seeds, seeds and input both on standard input, a missing seed file, an
// unknown encoding or option, output into a missing folder, an unknown command, and no arguments
// at all. Each must exit 2, print nothing on standard output, and write one error line that
// mentions --help.
TEST(RefineProgramTest, RefusesBadArgumentsWithOneLine) {
    TempDir dir;
    writeFileBytes(dir.file("in"), "a\r\n");
    const std::vector<std::string> bad[] = {
        {"filter", dir.file("in")},
        {"filter", "--seeds", "-", "-"},
        {"filter", "--seeds", dir.file("missing"), dir.file("in")},
        {"dedupe", "--encoding", "latin1"},
        {"dedupe", "--bogus"},
        {"dedupe", dir.file("in"), "--output", dir.file("no/such/folder")},
        {"bogus"},
        {},
    };
    for (const auto& arguments : bad) {
        const ProgramResult result = runProgram(arguments);
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    }
}

TEST(RefineProgramTest, AnswersHelpAndVersion) {
    const ProgramResult version = runProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 only tests whether the output starts with "lanzhou-cli ".
    EXPECT_EQ(version.out.rfind("lanzhou-cli ", 0), 0u) << version.out;
    for (const std::string command : {"filter", "dedupe"}) {
        const ProgramResult help = runProgram({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("--output"), std::string::npos) << help.out;
    }
}

} // namespace
} // namespace lanzhou::test
