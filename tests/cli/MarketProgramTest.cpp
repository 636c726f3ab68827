// lanzhou-cli crawl --lang/--region end to end against the stand-in: the market reaches the
// request, the records, the state file's arguments and the cache key.
#include "Gbk.h"
#include "ProgramRun.h"
#include "StandinServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace lanzhou::test {
namespace {

// Fixture that starts a local HTTP server for each test and makes it the program's proxy, so every
// request the program sends is recorded there; m_dir gives each test its own folder for cache and
// state files.
class MarketProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        // The proxy points at the server's port, and no_proxy is set empty so no host skips the
        // proxy; the recorded request lines therefore carry the full URL, host "standin" included.
        m_environment = {{"http_proxy", "http://127.0.0.1:" + std::to_string(m_server.port())},
                         {"no_proxy", ""}};
    }

    ProgramResult crawl(std::vector<std::string> arguments) {
        // The subcommand and a zero delay go first, so the options each test passes follow the
        // subcommand.
        arguments.insert(arguments.begin(), {"crawl", "--delay", "0"});
        return runProgram(arguments, {}, m_environment);
    }

    // The request line of each request the server has recorded, in the order requests() returns
    // them.
    std::vector<std::string> requestLines() const {
        std::vector<std::string> lines;
        for (const standin::Request& request : m_server.requests())
            lines.push_back(request.requestLine);
        return lines;
    }

    standin::StandinServer m_server;
    std::map<std::string, std::string> m_environment;
    TempDir m_dir;
};

// The template fills {language} and the optional {country?} from the market.
const std::string kTemplate =
    "suggest:http://standin/suggest/utf8?q={searchTerms}&hl={language}&gl={country?}";

TEST_F(MarketProgramTest, MarketFillsTheTemplateAndLabelsTheRecords) {
    const ProgramResult china = crawl({"--source", kTemplate, "--lang", "zh-cn", "--region", "cn",
                                       "--format", "csv", "--quiet", "手机"});
    EXPECT_EQ(china.status, 0) << china.err;
    EXPECT_EQ(china.err, "");
    // The market is written in one spelling before it fills the template: "zh-cn" becomes hl=zh-CN
    // and "cn" becomes gl=CN, and the term goes out percent-encoded as UTF-8.
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET http://standin/suggest/utf8?q=%E6%89%"
                                                       "8B%E6%9C%BA&hl=zh-CN&gl=CN HTTP/1.1"});
    // A CSV row, ended by CR LF, carries the source template and the market label zh-CN/CN in its
    // last two fields.
    EXPECT_NE(china.out.find("\r\n手机怎么样,手机,手机,1," + kTemplate + ",zh-CN/CN\r\n"),
              std::string::npos)
        << china.out;

    m_server.clearRequests();
    const ProgramResult none =
        crawl({"--source", kTemplate, "--format", "jsonl", "--quiet", "手机"});
    EXPECT_EQ(none.status, 0) << none.err;
    // With no market, {language} becomes "*" and the optional {country?} is left empty; the JSONL
    // record then has an empty "market" field.
    EXPECT_EQ(requestLines(), std::vector<std::string>{"GET http://standin/suggest/utf8?q=%E6%89%"
                                                       "8B%E6%9C%BA&hl=*&gl= HTTP/1.1"});
    EXPECT_NE(none.out.find(",\"market\":\"\"}\n"), std::string::npos) << none.out;

    // A source that cannot be told the market says so in one line and goes on.
    const ProgramResult related = crawl({"--region", "CN", "--quiet", "手机"});
    EXPECT_EQ(related.status, 0);
    EXPECT_EQ(related.err, "lanzhou-cli crawl: related takes no market: the market /CN only "
                           "labels the records and keys the cache\n");
    // The records on stdout match those of a run without --region.
    EXPECT_EQ(related.out, crawl({"手机"}).out);
}

TEST_F(MarketProgramTest, MarketShapesTheStateAndKeysTheCache) {
    const std::string cache = m_dir.file("c.db");
    const std::string state = m_dir.file("state");
    // Each run uses the same source, cache and state, with the market options placed first.
    const auto run = [&](const std::vector<std::string>& market) {
        std::vector<std::string> arguments = {"--source", kTemplate, "--cache", cache,
                                              "--state",  state,     "--quiet", "手机"};
        arguments.insert(arguments.begin(), market.begin(), market.end());
        return crawl(arguments);
    };
    ASSERT_EQ(run({"--lang", "zh-CN"}).status, 0);
    // Another market is another state and another answer.
    const ProgramResult refused = run({"--lang", "en"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("market"), std::string::npos) << refused.err;
    // With the state removed, the "en" run goes ahead and makes exactly one request, because the
    // cache entries stored under zh-CN do not answer it.
    ASSERT_EQ(::unlink(state.c_str()), 0);
    m_server.clearRequests();
    EXPECT_EQ(run({"--lang", "en"}).status, 0);
    EXPECT_EQ(m_server.requests().size(), 1u);
    ASSERT_EQ(::unlink(state.c_str()), 0);
    m_server.clearRequests();
    // "zh-cn" is the same market as "zh-CN", so the cache answers and no request reaches the
    // server.
    EXPECT_EQ(run({"--lang", "zh-cn"}).status, 0) << "the same market, spelt otherwise";
    EXPECT_TRUE(m_server.requests().empty());

    // Each malformed language or region is refused with status 2 and an error of exactly one line.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--lang", "zh CN"}, {"--lang", "zh-"}, {"--region", "CHN"}, {"--region", "&x"}}) {
        const ProgramResult result = run(bad);
        EXPECT_EQ(result.status, 2) << bad[1];
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

} // namespace
} // namespace lanzhou::test
