// Splitting seeds into shards and joining the shards' records in the seeds' order.
#include "Shard.h"

#include "Gbk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lanzhou {
namespace {

// Expected shards are 0-based and below the count. Any change to how ShardOf computes them breaks
// these rows.
TEST(ShardTest, ASeedFallsInTheSameShardEverywhere) {
    // Pinned: a shard run on another machine or by another version must pick the same seeds.
    struct Case {
        Text seed;
        size_t count;
        size_t shard;
    };
    const Case cases[] = {
        {gbk("手机"), 4, 0}, {gbk("电脑"), 4, 1},      {"a", 4, 0}, {"", 4, 1}, {gbk("手机"), 7, 4},
        {gbk("电脑"), 7, 3}, {gbk("手机"), 1000, 764}, {"a", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShardOf(c.seed, c.count), c.shard) << gbkToUtf8(c.seed) << " of " << c.count;

    // Spread evenly enough that no shard idles.
    std::map<size_t, int> sizes;
    // 4000 numbered seeds over 4 shards would give 1000 each if perfectly even. Every shard must
    // be hit and must hold more than 800.
    for (int i = 0; i < 4000; ++i)
        ++sizes[ShardOf(gbk("种子") + std::to_string(i), 4)];
    ASSERT_EQ(sizes.size(), 4u);
    for (const auto& [shard, size] : sizes)
        EXPECT_GT(size, 800) << shard;
}

TEST(ShardTest, ShardsSplitTheSeedsWithoutLossOrOverlap) {
    Text seeds;
    // This builds 50 lines over 40 distinct seeds, so s0 to s9 appear twice. A blank line follows
    // i = 0, 9, 18, 27, 36 and 45, and every line ends in CRLF.
    for (int i = 0; i < 50; ++i)
        seeds += "s" + std::to_string(i % 40) + "\r\n" + (i % 9 == 0 ? "\r\n" : "");
    std::multiset<Text> joined;
    for (size_t k = 0; k < 3; ++k) {
        // SeedsOfShard takes a 0-based shard index, here 0 to 2.
        const Text part = SeedsOfShard(seeds, k, 3);
        std::vector<std::string_view> lines = SplitLineViews(part);
        for (const std::string_view line : lines) {
            // Each line in the shard is one that ShardOf assigns to that same shard.
            EXPECT_EQ(ShardOf(line, 3), k);
            joined.insert(Text(line));
        }
        // In the order given: the shard's lines are a subsequence of the seeds.
        const std::vector<std::string_view> given = SplitLineViews(seeds);
        size_t at = 0;
        for (const std::string_view line : lines) {
            // at only moves forward, so each shard line must appear after the previous line's
            // match. Running past the end fails the check.
            while (at < given.size() && given[at] != line)
                ++at;
            EXPECT_LT(at++, given.size()) << line;
        }
    }
    std::multiset<Text> all;
    for (const std::string_view line : SplitLineViews(seeds))
        if (!line.empty())
            all.insert(Text(line));
    // A multiset compares duplicates too, so both copies of s0 to s9 must come through; blank
    // lines belong to no shard.
    EXPECT_EQ(joined, all);
    Text nonEmpty;
    for (const std::string_view line : SplitLineViews(seeds))
        if (!line.empty())
            nonEmpty += Text(line) + "\r\n";
    // With one shard, every non-empty line is returned ending in CRLF, and the blank lines are
    // dropped.
    EXPECT_EQ(SeedsOfShard(seeds, 0, 1), nonEmpty) << "one shard is every seed";
}

TEST(ShardTest, ShardArgumentTable) {
    // k/n is accepted only when 1 ≤ k ≤ n and n is at most 1,000,000. A missing part, a sign, a
    // third part, a leading space or a number too large for size_t all give nullopt.
    const std::pair<std::string, std::optional<std::pair<size_t, size_t>>> cases[] = {
        {"1/4", std::pair{1, 4}},
        {"4/4", std::pair{4, 4}},
        {"1/1", std::pair{1, 1}},
        {"0/4", std::nullopt},
        {"5/4", std::nullopt},
        {"1/0", std::nullopt},
        {"1", std::nullopt},
        {"1/", std::nullopt},
        {"/4", std::nullopt},
        {"-1/4", std::nullopt},
        {"1/4/2", std::nullopt},
        {" 1/4", std::nullopt},
        {"1/1000000", std::pair{1, 1000000}},
        {"1/1000001", std::nullopt},
        {"99999999999999999999/4", std::nullopt},
    };
    for (const auto& [text, shard] : cases)
        EXPECT_EQ(ParseShard(text), shard) << text;
}

// MergeShards hands its output to the callback. When it returns false, the helper gives refused,
// so a test can tell a refusal from empty output.
std::string merged(const std::vector<ShardOutput>& parts, const Text& seeds, std::string* error) {
    std::string out;
    if (!MergeShards(
            parts, seeds, [&](std::string_view b) { out += b; }, error))
        return "refused";
    return out;
}

TEST(MergeShardsTest, JoinsRecordsInTheSeedsOrder) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string header = "keyword,parent,seed,level,source,market\r\n";
    // A quoted field with a comma, a quote and a line end; seeds in GBK and UTF-8.
    const std::string a1 = "a1,a,a,1,related,\r\n";
    // b1's keyword is quoted because it holds a comma, doubled quotes and a CRLF, and the merge
    // must treat it as one record.
    const std::string b1 = "\"b,\"\"1\"\"\r\nx\",b,b,1,related,\r\n";
    const std::string b2 = "b2,b1,b,2,related,\r\n";
    const std::string c1 = "手机价格,手机,手机,1,related,\r\n";
    // The seed order is 手机, b, a, because the blank line and the second b add no new place. The
    // seeds are given as GBK, yet they still match the UTF-8 seeds of the records.
    const Text seeds = gbk("手机\r\nb\r\n\r\na\r\nb\r\n");
    std::string error;
    // b1 and b2 keep their order from p1 while a1 moves after them, and the empty p3 adds nothing.
    // The mark and header appear once.
    EXPECT_EQ(merged({{"p1", bom + header + b1 + a1 + b2}, {"p2", bom + header + c1}, {"p3", ""}},
                     seeds, &error),
              bom + header + c1 + b1 + b2 + a1)
        << error;
    // GBK csv has no byte-order mark; its seeds compare as GBK.
    EXPECT_EQ(merged({{"p1", header + gbk(a1)}, {"p2", header + gbk(c1)}}, seeds, &error),
              header + gbk(c1) + gbk(a1));
    // Parts with no seed at all are a header alone.
    EXPECT_EQ(merged({{"p1", bom + header}, {"p2", bom + header}}, seeds, &error), bom + header);
    // A lone empty part gives empty output, with no header.
    EXPECT_EQ(merged({{"p1", ""}}, seeds, &error), "");

    const std::string ja = R"({"keyword":"a1","parent":"a","seed":"a","level":1})"
                           "\n";
    const std::string jc = R"({"keyword":"x","parent":"\u624b\u673a","seed":"手机"})"
                           "\n";
    // JSON Lines has no header. jc's escaped parent is passed on as written, and its seed matches
    // 手机 in the GBK seeds.
    EXPECT_EQ(merged({{"p1", ja}, {"p2", ""}, {"p3", jc}}, seeds, &error), jc + ja) << error;
}

TEST(MergeShardsTest, RefusesWhatItCannotJoinInOneLine) {
    const std::string header = "keyword,parent,seed,level,source,market\r\n";
    const Text seeds = "a\r\nb\r\n";
    const std::string ja = R"({"keyword":"a1","seed":"a"})"
                           "\n";
    struct Case {
        std::vector<ShardOutput> parts;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {{{"p1", header + "a1,a,z,1,related,\r\n"}}, "not among the seeds"},
        {{{"p1", header + "a1,a,a,1\r\n"}}, "record 1"},
        {{{"p1", header + "a1,a,a,1,related,"}}, "record 1"},
        {{{"p1", header + "\"a1,a,a,1,related,\r\n"}}, "record 1"},
        {{{"p1", "hello\r\n"}}, "not crawl records"},
        {{{"p1", "keyword,parent\r\na,b\r\n"}}, "not crawl records"},
        {{{"p1", ja + "{\"keyword\":\"x\"}\n"}}, "line 2"},
        {{{"p1", ja + "{\"seed\":\"a\""}}, "line 2"},
        {{{"p1", ja}, {"p2", header + "b1,b,b,1,related,\r\n"}}, "p2 is not in the form of p1"},
        {{{"p1", "\xEF\xBB\xBF" + header}, {"p2", header}}, "p2 is not in the form of p1"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(merged(c.parts, seeds, &error), "refused") << c.problem;
        EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        // Every refusal must fit on a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
} // namespace lanzhou
