// Crawl records read back, and clusters of their suggestion graph.
#include "CrawlLinks.h"
#include "Gbk.h"
#include "GraphClusters.h"

#include <gtest/gtest.h>

namespace lanzhou {
namespace {

// Converts each link's keyword and parent from GBK to UTF-8, keeping link order, so the expected
// pairs can be written as UTF-8 literals and checked with one EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> utf8Links(const std::vector<CrawlLink>& links) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const CrawlLink& link : links)
        out.emplace_back(gbkToUtf8(link.keyword), gbkToUtf8(link.parent));
    return out;
}

// Both CSV and JSON-lines records are accepted, in UTF-8 (with or without a byte-order mark) or
// GBK. Quoted CSV fields may hold commas and doubled quotes, and JSON escapes may form a surrogate
// pair for one character. Empty input is read as zero links, not as an error.
TEST(GroupsTest, ReadsCrawlRecordsInEveryForm) {
    using Links = std::vector<std::pair<std::string, std::string>>;
    const struct {
        std::string bytes;
        Links links;
    } cases[] = {
        {"\xEF\xBB\xBFkeyword,parent,seed,level,source\r\n手机价格,手机,手机,1,related\r\n"
         "\"a,\"\"b\"\"\",手机价格,手机,2,related\r\n",
         {{"手机价格", "手机"}, {"a,\"b\"", "手机价格"}}},
        // Columns found by name, so a record with more of them reads the same.
        {"parent,modifier,keyword\n手机,{}价格,手机价格\n\n", {{"手机价格", "手机"}}},
        {gbk("keyword,parent,seed,level,source\r\n手机价格,手机,手机,1,related\r\n"),
         {{"手机价格", "手机"}}},
        {"{\"keyword\":\"手机价格\",\"parent\":\"手机\",\"seed\":\"手机\",\"level\":1}\n"
         "{\"parent\": \"x\\\\y\", \"keyword\": \"\\u624b\\u0041\\ud83d\\ude00\\\"\", \"n\": "
         "null}\n",
         {{"手机价格", "手机"}, {"手A😀\"", "x\\y"}}},
        {gbk("{\"keyword\":\"手机价格\",\"parent\":\"手机\"}\r\n"), {{"手机价格", "手机"}}},
        // GBK jsonl: 昞's second byte is a backslash, not an escape.
        {gbk("{\"keyword\":\"昞x\",\"parent\":\"昞\\\\\"}\n"), {{"昞x", "昞\\"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto links = ReadCrawlLinks(c.bytes, &error);
        // ASSERT stops the case before an empty result is dereferenced, and prints the parser's
        // error next to the input bytes.
        ASSERT_TRUE(links) << error << " in " << c.bytes;
        EXPECT_EQ(utf8Links(*links), c.links) << c.bytes;
    }
}

// Each case must fail, and the error must contain the listed phrase. Because the check uses find,
// the message may carry more text around that phrase.
TEST(GroupsTest, RefusesWhatAreNoCrawlRecords) {
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"手机价格\r\n手机品牌\r\n", "csv needs keyword and parent columns"},
        {"keyword,seed\r\na,b\r\n", "csv needs keyword and parent columns"},
        {"keyword,parent,seed\r\na\r\n", "line 2 has too few fields"},
        {"{\"keyword\":\"a\",\"parent\":\"b\"}\n{\"keyword\":\"a\"\n",
         "line 2 is not a JSON object"},
        {"{\"parent\":\"b\"}\n", "line 1 has no keyword"},
        {"{\"keyword\":[\"a\"],\"parent\":\"b\"}\n", "line 1 is not a JSON object"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ReadCrawlLinks(c.bytes, &error)) << c.bytes;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(GroupsTest, ClustersTheSuggestionGraph) {
    // Two crawls whose keywords suggest each other, tied by one suggestion across, and one
    // keyword tied to nothing. Each seed has the most ties inside its cluster.
    std::vector<CrawlLink> links;
    // Each seed gets four direct children, plus three ties among those children, so each crawl
    // forms its own densely tied group.
    for (const std::string seed : {"手机", "电脑"}) {
        const std::string price = seed + "价格";
        const std::string brand = seed + "品牌";
        const std::string rank = seed + "排行";
        const std::string best = seed + "推荐";
        for (const std::string& child : {price, brand, rank, best})
            links.push_back({gbk(child), gbk(seed)});
        links.push_back({gbk(brand), gbk(price)});
        links.push_back({gbk(rank), gbk(price)});
        links.push_back({gbk(best), gbk(brand)});
        // Asked twice, the same tie.
        links.push_back({gbk(best), gbk(brand)});
    }
    // This single link crosses between the two groups. The expected result still keeps two
    // clusters, so one tie does not merge groups that are otherwise separate.
    links.push_back({gbk("电脑价格"), gbk("手机价格")});
    // A keyword with an empty parent has no tie. It still appears in the result, alone in a
    // cluster named after itself.
    links.push_back({gbk("孤单"), ""});

    const std::vector<KeywordCluster> clusters = ClusterByGraph(links);
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const KeywordCluster& cluster : clusters) {
        std::vector<std::string> keywords;
        for (const Text& keyword : cluster.keywords)
            keywords.push_back(gbkToUtf8(keyword));
        got.emplace_back(gbkToUtf8(cluster.name), keywords);
    }
    // The comparison is exact, so cluster order, names and keyword order all matter. In each
    // seed's cluster the seed comes first, then its children in the order they were linked.
    const decltype(got) expected = {
        {"手机", {"手机", "手机价格", "手机品牌", "手机排行", "手机推荐"}},
        {"电脑", {"电脑", "电脑价格", "电脑品牌", "电脑排行", "电脑推荐"}},
        {"孤单", {"孤单"}},
    };
    EXPECT_EQ(got, expected);
    // An empty link list yields no clusters at all.
    EXPECT_TRUE(ClusterByGraph({}).empty());
}

} // namespace
} // namespace lanzhou
