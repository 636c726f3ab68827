// lanzhou-cli's stop-word and include lists, order-blind dedupe and groups, end to end; the groups
// of a small crawl of the stand-in, whose answer follows from its keyword graph.
#include "Gbk.h"
#include "ProgramRun.h"
#include "StandinServer.h"
#include "TempDir.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace lanzhou::test {
namespace {

// The stop list is GBK, with "#" comment lines, a blank line and a padded entry; the include list
// is UTF-8. In these cases Latin entries match whole words regardless of case: "car" drops "used
// CAR price" but not "card", and "Phone" keeps "Phone price" but not "iphone case". Chinese
// entries match inside a line: "二手" drops "二手手机". "#手机" is a comment, so 手机 lines stay. Blank
// lines pass --exclude but not --include.
TEST(WordsProgramTest, FiltersWithStopWordAndIncludeLists) {
    TempDir dir;
    // A GBK list with comments and blank lines, and a UTF-8 one.
    writeFileBytes(dir.file("stop"), gbk("# stop words\r\ncar\r\n\r\n  二手 \r\n#手机\r\n"));
    writeFileBytes(dir.file("keep"), "手机\nPhone\n");
    writeFileBytes(dir.file("seeds"), "价格\n");
    const std::string results = "手机价格\n二手手机\nused CAR price\ncard\niphone case\n"
                                "Phone price\n手机\n\n电脑价格\n";
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"filter", "--exclude", dir.file("stop")},
         "手机价格\r\ncard\r\niphone case\r\nPhone price\r\n手机\r\n\r\n电脑价格\r\n"},
        {{"filter", "--include", dir.file("keep")},
         "手机价格\r\n二手手机\r\nPhone price\r\n手机\r\n"},
        {{"filter", "--include", dir.file("keep"), "--exclude", dir.file("stop")},
         "手机价格\r\nPhone price\r\n手机\r\n"},
        // The seeds filter as the window's button does, then the lists.
        {{"filter", "--seeds", dir.file("seeds"), "--exclude", dir.file("stop")},
         "手机价格\r\n电脑价格\r\n"},
        {{"filter", "--seeds", dir.file("seeds"), "--include", dir.file("keep")}, "手机价格\r\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = runProgram(c.arguments, results);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.arguments);
    }
}

// With --ignore-order, lines count as equal when they hold the same words in any order. Chinese is
// split into words even without spaces, and Latin words are compared without case or punctuation.
// "card" and "car d" stay apart. As in plain dedupe, the last copy is kept where it stood.
TEST(WordsProgramTest, DropsDuplicatesInAnyWordOrder) {
    const struct {
        std::string input;
        std::string out;
    } cases[] = {
        {"手机 价格\n价格手机\n手机价格多少钱\n多少钱 价格 手机\n",
         "价格手机\r\n多少钱 价格 手机\r\n"},
        {"Phone Case\nCASE phone\nphone, case!\ncard\ncar d\n",
         "phone, case!\r\ncard\r\ncar d\r\n"},
        // Blank lines all stay; the kept copy is the last one, where it stood.
        {"a b\n\nb a\n\nc\n", "\r\nb a\r\n\r\nc\r\n"},
        {gbk("手机 价格\r\n价格 手机\r\n"), gbk("价格 手机\r\n")},
    };
    for (const auto& c : cases) {
        const ProgramResult result = runProgram({"dedupe", "--ignore-order"}, c.input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << c.input;
    }
    // Without the flag, order still counts.
    EXPECT_EQ(runProgram({"dedupe"}, "a b\nb a\n").out, "a b\r\nb a\r\n");
}

// Each group is a word, its count and its keywords in input order, indented two spaces; Latin
// words are shown lowercased. Here groups run largest first, ties in order of first appearance.
// --min drops groups below the count, and the stop list removes the words it names. CSV gives one
// row per word and keyword; JSONL gives one object per word.
TEST(WordsProgramTest, GroupsResultsByWord) {
    TempDir dir;
    writeFileBytes(dir.file("stop"), "# no group for these\n价格\n");
    const std::string input = "手机价格\n手机品牌\n电脑价格\nPhone price\n";
    const struct {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"group"},
         "手机 (2)\r\n  手机价格\r\n  手机品牌\r\n价格 (2)\r\n  手机价格\r\n  电脑价格\r\n"
         "品牌 (1)\r\n  手机品牌\r\n电脑 (1)\r\n  电脑价格\r\nphone (1)\r\n  Phone price\r\n"
         "price (1)\r\n  Phone price\r\n"},
        {{"group", "--min", "2", "--exclude", dir.file("stop")},
         "手机 (2)\r\n  手机价格\r\n  手机品牌\r\n"},
        {{"group", "--min", "2", "--format", "csv"},
         "\xEF\xBB\xBFword,count,keyword\r\n手机,2,手机价格\r\n手机,2,手机品牌\r\n"
         "价格,2,手机价格\r\n价格,2,电脑价格\r\n"},
        {{"group", "--min", "2", "--format", "jsonl"},
         "{\"word\":\"手机\",\"count\":2,\"keywords\":[\"手机价格\",\"手机品牌\"]}\n"
         "{\"word\":\"价格\",\"count\":2,\"keywords\":[\"手机价格\",\"电脑价格\"]}\n"},
        {{"group", "--min", "2", "--encoding", "gbk"},
         gbk("手机 (2)\r\n  手机价格\r\n  手机品牌\r\n价格 (2)\r\n  手机价格\r\n  电脑价格\r\n")},
    };
    for (const auto& c : cases) {
        const ProgramResult result = runProgram(c.arguments, input);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << testing::PrintToString(c.arguments);
    }
}

// Two seeds crawled two levels deep: each keyword has three suggestions, all of them the keyword
// followed by a word, so the trees never meet.
class CrawlGroupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_environment = {{"http_proxy", "http://127.0.0.1:" + std::to_string(m_server.port())},
                         {"no_proxy", ""}};
    }

    // A two-level crawl of 手机 and 电脑 with no delay between requests and empty standard input; the
    // results come back in UTF-8 in the given format.
    std::string crawl(const std::string& format) {
        const ProgramResult result =
            runProgram({"crawl", "--depth", "2", "--delay", "0", "--quiet", "--format", format,
                        "--encoding", "utf-8", "手机", "电脑"},
                       {}, m_environment);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    standin::StandinServer m_server;
    std::map<std::string, std::string> m_environment;
};

TEST_F(CrawlGroupsTest, EachSeedsWordGroupsItsWholeTree) {
    const std::string results = crawl("txt");
    // Each seed's tree has 3 first-level and 9 second-level keywords, all containing the seed's
    // word, so --min 12 leaves exactly the two seed groups.
    const ProgramResult grouped = runProgram({"group", "--min", "12"}, results);
    EXPECT_EQ(grouped.status, 0) << grouped.err;
    std::string expected;
    for (const std::string seed : {"手机", "电脑"}) {
        expected += seed + " (12)\r\n";
        for (const Text& first : standin::RelatedTo(gbk(seed)))
            expected += "  " + gbkToUtf8(first) + "\r\n";
        for (const Text& first : standin::RelatedTo(gbk(seed)))
            for (const Text& second : standin::RelatedTo(first))
                expected += "  " + gbkToUtf8(second) + "\r\n";
    }
    EXPECT_EQ(grouped.out, expected);
}

TEST_F(CrawlGroupsTest, GraphClustersAreTheFirstLevelsFamilies) {
    // Each first-level keyword with its three suggestions is denser than a whole tree, so the best
    // split by modularity gives six clusters named by the first-level keywords; each seed, tied
    // to three of them, joins one.
    for (const std::string format : {"csv", "jsonl"}) {
        const std::string input = crawl(format);
        // Both the csv and the jsonl crawl outputs are grouped, and the clusters are always
        // written as CSV.
        const ProgramResult grouped = runProgram({"group", "--by-graph", "--format", "csv"}, input);
        ASSERT_EQ(grouped.status, 0) << grouped.err;
        std::map<std::string, std::set<std::string>> clusters;
        // The header row is skipped by starting after the first CR LF. In each row the first field
        // names the cluster and the last holds the keyword.
        const std::string body = grouped.out.substr(grouped.out.find("\r\n") + 2);
        for (size_t at = 0; at < body.size();) {
            const size_t end = body.find("\r\n", at);
            const std::string row = body.substr(at, end - at);
            at = end + 2;
            const size_t comma = row.find(',');
            clusters[row.substr(0, comma)].insert(row.substr(row.rfind(',') + 1));
        }
        std::map<std::string, std::set<std::string>> expected;
        for (const std::string seed : {"手机", "电脑"}) {
            const LineList first = standin::RelatedTo(gbk(seed));
            for (const Text& keyword : first) {
                std::set<std::string>& family = expected[gbkToUtf8(keyword)];
                family.insert(gbkToUtf8(keyword));
                for (const Text& second : standin::RelatedTo(keyword))
                    family.insert(gbkToUtf8(second));
            }
            // The seed joins whichever family took it.
            for (const Text& keyword : first)
                if (clusters[gbkToUtf8(keyword)].count(seed) != 0)
                    expected[gbkToUtf8(keyword)].insert(seed);
        }
        EXPECT_EQ(clusters, expected) << grouped.out;
        // Twelve keywords and one seed each side: every one of them is in exactly one cluster.
        size_t members = 0;
        for (const auto& [name, keywords] : clusters)
            members += keywords.size();
        // Two sides of 3 first-level keywords, 9 second-level keywords and 1 seed: 2 × 13 = 26.
        EXPECT_EQ(members, 26U);
    }
}

TEST(WordsProgramTest, RefusesBadListsAndInputWithOneLine) {
    TempDir dir;
    writeFileBytes(dir.file("in"), "a\r\n");
    writeFileBytes(dir.file("list"), "a\r\n");
    writeFileBytes(dir.file("locked"), "a\r\n");
    ::chmod(dir.file("locked").c_str(), 0);
    // Mode 0 does not stop root from reading, so the unreadable-list cases are added only when
    // access is really refused.
    const bool rootReadsAnything = ::access(dir.file("locked").c_str(), R_OK) == 0;
    // Refused: missing or unreadable lists, a list path naming the folder itself, and a list and
    // the input both read from standard input. Also refused: --by-graph on this plain input or
    // together with --exclude, a non-numeric --min, and missing input files.
    std::vector<std::vector<std::string>> bad = {
        {"filter", "--exclude", dir.file("missing"), dir.file("in")},
        {"filter", "--include", dir.file("missing"), dir.file("in")},
        {"filter", "--exclude", dir.file(""), dir.file("in")},
        {"filter", "--exclude", "-", "-"},
        {"filter", "--exclude", "-", "--include", dir.file("list"), "-"},
        {"group", "--exclude", dir.file("missing"), dir.file("in")},
        {"group", "--by-graph", dir.file("in")},
        {"group", "--by-graph", "--exclude", dir.file("list"), dir.file("in")},
        {"group", dir.file("missing")},
        {"group", "--min", "x"},
        {"dedupe", "--ignore-order", dir.file("missing")},
    };
    if (!rootReadsAnything) {
        bad.push_back({"filter", "--exclude", dir.file("locked"), dir.file("in")});
        bad.push_back({"group", "--exclude", dir.file("locked"), dir.file("in")});
    }
    for (const auto& arguments : bad) {
        // Every case exits 2 with nothing on standard output and one line on standard error.
        const ProgramResult result = runProgram(arguments, "a\n");
        EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

} // namespace
} // namespace lanzhou::test
