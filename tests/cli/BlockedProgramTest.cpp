// A suggestion service that shows a page instead of answering: the crawl retries it like a 429
// and lists it as blocked when it stays so, while the window's crawl shows it as empty.
#include "Gbk.h"
#include "ProgramRun.h"
#include "Source.h"
#include "StandinServer.h"
#include "TempDir.h"
#include "WindowCrawl.h"

#include <gtest/gtest.h>

namespace lanzhou::test {
namespace {

const std::string kSource = "suggest:http://standin/suggest/utf8?q={searchTerms}";

class BlockedProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.start());
        m_environment = {{"http_proxy", "http://127.0.0.1:" + std::to_string(m_server.port())},
                         {"no_proxy", ""}};
    }

    void blockFirst(int requests) {
        standin::StandinOptions options;
        options.blockedFirst = requests;
        m_server.setOptions(options);
    }

    standin::StandinServer m_server;
    std::map<std::string, std::string> m_environment;
    TempDir m_dir;
};

TEST_F(BlockedProgramTest, BlockedIsRetriedThenListedNeverEmpty) {
    const auto crawl = [&](const std::string& retries, const std::string& output) {
        return runProgram({"crawl", "--delay", "0", "--source", kSource, "--retries", retries,
                           "--output", m_dir.file(output), "手机", "电脑"},
                          {}, m_environment);
    };
    const ProgramResult plain = crawl("0", "plain");
    ASSERT_EQ(plain.status, 0) << plain.err;

    // Two pages, then answers: the retry gets the same output as an unblocked run.
    blockFirst(2);
    m_server.clearRequests();
    const ProgramResult retried = crawl("2", "retried");
    EXPECT_EQ(retried.status, 0) << retried.err;
    EXPECT_EQ(readFileBytes(m_dir.file("retried")), readFileBytes(m_dir.file("plain")));
    EXPECT_EQ(m_server.requests().size(), 4u);
    EXPECT_FALSE(fileExists(m_dir.file("retried.failed")));

    // Without retries the blocked keyword fails with its reason and adds nothing.
    blockFirst(1);
    const ProgramResult failed = crawl("0", "failed");
    EXPECT_EQ(failed.status, 3) << failed.err;
    EXPECT_EQ(readFileBytes(m_dir.file("failed.failed")), gbk("手机\tblocked\r\n"));
    const std::string plainBytes = readFileBytes(m_dir.file("plain"));
    EXPECT_EQ(readFileBytes(m_dir.file("failed")), plainBytes.substr(plainBytes.find(gbk("电脑"))));
    EXPECT_NE(failed.err.find("failed 1"), std::string::npos) << failed.err;
}

TEST_F(BlockedProgramTest, TheWindowsCrawlShowsABlockedAnswerAsEmpty) {
    auto context = std::make_shared<CrawlContext>();
    std::string error;
    // The window's crawl sets no proxy: the template names the stand-in itself.
    context->source = MakeSource("suggest:http://127.0.0.1:" + std::to_string(m_server.port()) +
                                     "/suggest/utf8?q={searchTerms}",
                                 &error);
    ASSERT_TRUE(context->source) << error;
    const Text plain = windowCrawl(gbk("手机\r\n电脑\r\n"), 1, context);
    ASSERT_NE(plain.find(gbk("电脑")), std::string::npos) << gbkToUtf8(plain);
    blockFirst(1);
    EXPECT_EQ(windowCrawl(gbk("手机\r\n电脑\r\n"), 1, context),
              plain.substr(plain.find(gbk("电脑"))));
}

} // namespace
} // namespace lanzhou::test
