/*
 * Tests the result-page request path: RequestTarget turns a keyword into a request target, and
 * fetchRelatedKeywords sends a fixed HTTP/1.0 GET to the host in HttpSettings and runs the
 * extractor on whatever body arrives. FetchTest talks to a local server directly, with http_proxy
 * unset; EndToEndTest runs a whole two-level crawl with that server set as the environment's
 * proxy, so each request line carries a full URL.
 */
#include "Fetch.h"

#include "StandinServer.h"

#include "CrawlFixture.h"
#include "Gbk.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lanzhou {
namespace {

using standin::Reply;
using standin::Request;

// The only headers expected after the request line, ending with the blank line that closes the
// head.
const std::string kFixedHeaders =
    "Host: www.soso.com\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
    "Accept: */*\r\n\r\n";

// Head of a direct request, with the path alone as target; proxyHead below uses the full URL
// instead.
std::string directHead(const std::string& query) {
    return "GET /q?pid=s.idx&w=" + query + " HTTP/1.0\r\n" + kFixedHeaders;
}

std::string proxyHead(const std::string& query) {
    return "GET http://www.soso.com/q?pid=s.idx&w=" + query + " HTTP/1.0\r\n" + kFixedHeaders;
}

Text keywordsOf(const LineList& related) {
    return JoinLines(related);
}

TEST(RequestTargetTest, EncodesOnlyWhatCannotStandInARequestLine) {
    const std::string prefix = "/q?pid=s.idx&w=";
    struct Case {
        Text keyword;
        std::optional<std::string> target;
    };
    // The prefix is 15 bytes, so longest (2032 bytes) brings the target to exactly 2047, the
    // largest allowed.
    const Text longest(2047 - prefix.size(), 'x');
    // Space, CR, LF, control bytes and DEL become %XX in upper-case hex, other printable bytes
    // stay, and a '#' ends the keyword. An encoded space counts three bytes: 2030 x's plus %20
    // make 2048, so no target.
    const Case cases[] = {
        {"", prefix},
        {gbk("手机"), prefix + gbk("手机")},
        {"a b", prefix + "a%20b"},
        {"a\r\nHost: evil", prefix + "a%0D%0AHost:%20evil"},
        {std::string("\x01\x1F\x7F", 3), prefix + "%01%1F%7F"},
        {"!\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~", prefix + "!\"$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
        {"a#b c", prefix + "a"},
        {"#", prefix},
        {longest, prefix + longest},
        {longest + "y", std::nullopt},
        {longest.substr(2) + " ", std::nullopt},
        {longest + "#tail", prefix + longest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RequestTarget(c.keyword), c.target) << c.keyword.substr(0, 40);
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("http_proxy");
        ASSERT_TRUE(m_server.start());
        m_http = {"127.0.0.1:" + std::to_string(m_server.port()), 5'000, 5'000};
    }
    void TearDown() override {
        m_server.stop();
        unsetenv("http_proxy");
    }

    void reply(Reply answer) {
        m_server.setHandler([answer](const Request&) { return answer; });
    }

    RelatedKeywords fetch(const Text& keyword) { return fetchRelatedKeywords(keyword, m_http); }

    standin::StandinServer m_server;
    HttpSettings m_http;
};

TEST_F(FetchTest, SendsExactlyTheFixedRequest) {
    const Text keyword = gbk("手机");
    // The server's default answer holds a block listing RelatedTo(keyword).
    EXPECT_EQ(fetch(keyword), (RelatedKeywords{true, keywordsOf(standin::RelatedTo(keyword))}));
    // Every printable byte but "#" goes raw, and so do bytes of 0x80 and more.
    const Text printable = "!\"$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~\x80\xFF";
    fetch(printable);
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head, directHead(keyword));
    EXPECT_EQ(requests[1].head, directHead(printable));
}

TEST_F(FetchTest, KeywordCannotAddAHeaderOrSplitTheRequest) {
    const Text keyword = "a\r\nX-Injected: 1\r\n\r\nGET /other HTTP/1.0\n b";
    fetch(keyword);
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head,
              directHead("a%0D%0AX-Injected:%201%0D%0A%0D%0AGET%20/other%20HTTP/1.0%0A%20b"));
    // The server decodes the sent target back to the whole original keyword.
    EXPECT_EQ(requests[0].keyword, keyword);
}

TEST_F(FetchTest, TooLongAKeywordIsNotRequested) {
    // A keyword whose target would pass 2047 bytes gives an empty result without any request.
    EXPECT_EQ(fetch(Text(3000, 'x')), RelatedKeywords{});
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(FetchTest, BodiesAreSearchedWhateverTheirStatus) {
    const std::string page = gbk("相关搜索：") + "encodeURIComponent('a')</table></div>";
    // The status is ignored: a 404 or 500 body is searched like a 200 one.
    for (const int status : {200, 404, 500}) {
        reply({status, {}, page});
        EXPECT_EQ(fetch("k"), (RelatedKeywords{true, "a\r\n"})) << status;
    }
    // The page ends at its first NUL byte, however much follows.
    reply({200, {}, std::string("<p>\0", 4) + page});
    EXPECT_EQ(fetch("k"), RelatedKeywords{});
    reply({200, {}, page.substr(0, page.size() - 6) + std::string(1, '\0') + "</div>"});
    EXPECT_EQ(fetch("k"), RelatedKeywords{});
    // Several MB, without a length, read whole.
    reply({200, {}, std::string(5 << 20, 'x') + page, true});
    EXPECT_EQ(fetch("k"), (RelatedKeywords{true, "a\r\n"}));
    // A hostile page of a megabyte of block starts ends like a page without the block.
    std::string starts;
    // About a megabyte of block starts, each followed by a dash, with no end marker.
    while (starts.size() < (1u << 20))
        starts += gbk("相关搜索：") + "-";
    reply({200, {}, starts});
    EXPECT_EQ(fetch("k"), RelatedKeywords{});
}

TEST_F(FetchTest, RedirectsAreFollowed) {
    m_server.setHandler([](const Request& request) -> std::optional<Reply> {
        // Only "old" is redirected; returning nullopt leaves any other request to the server's
        // default answer.
        if (request.keyword == "old")
            return Reply{302, {{"Location", "/q?pid=s.idx&w=new"}}, "moved"};
        return std::nullopt;
    });
    EXPECT_EQ(fetch("old"), (RelatedKeywords{true, keywordsOf(standin::RelatedTo("new"))}));
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].head, directHead("new"));

    // A redirect loop gives up after a bounded number of hops instead of running forever.
    m_server.clearRequests();
    reply({302, {{"Location", "/q?pid=s.idx&w=loop"}}, ""});
    EXPECT_EQ(fetch("loop"), RelatedKeywords{});
    // Each hop is one request, so the count bounds the hops.
    EXPECT_LE(m_server.requests().size(), 50u);
}

TEST_F(FetchTest, FailedAndHungRequestsEndLikeAPageWithoutBlock) {
    m_http.idleTimeoutMs = 300;
    // The last Reply flag keeps the connection silent after the body, so the 300 ms idle limit
    // ends the request.
    reply({200, {}, "<html>", true, true});
    EXPECT_EQ(fetch("k"), RelatedKeywords{});
    m_server.setHandler({});
    EXPECT_TRUE(fetch("k").blockFound);

    // A cut-off page keeps what arrived: here the whole block before the server fell silent.
    reply({200, {}, gbk("相关搜索：") + "-a'</table></div>", true, true});
    EXPECT_EQ(fetch("k"), (RelatedKeywords{true, "a\r\n"}));

    const uint16_t port = m_server.port();
    // Nothing listens on the port once stopped, so the connection fails.
    m_server.stop();
    m_http = {"127.0.0.1:" + std::to_string(port), 5'000, 5'000};
    EXPECT_EQ(fetch("k"), RelatedKeywords{});
}

class EndToEndTest : public test::CrawlTest {
protected:
    void SetUp() override {
        CrawlTest::SetUp();
        // With no source in the context, the test expects the crawl's requests at the server in
        // the fixed result-page form.
        m_context->source = nullptr;
        ASSERT_TRUE(m_server.start());
        // Through the environment's proxy, as the program is run against the stand-in.
        setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(m_server.port())).c_str(), 1);
        unsetenv("no_proxy");
    }
    void TearDown() override {
        unsetenv("http_proxy");
        m_server.stop();
        CrawlTest::TearDown();
    }

    standin::StandinServer m_server;
};

TEST_F(EndToEndTest, TwoLevelCrawlThroughTheProxy) {
    const Text seed = gbk("围巾");
    // Seed, blank line, then "a b": level 1 requests the seed and "a b" and skips the blank.
    m_window.setText(Editor::Seed, seed + "\r\n\r\n" + "a b");
    m_state.setDepthSetting("2");
    m_state.setDelaySetting("0");
    StartCrawl(m_state, m_window, m_context);
    runWorkers();

    // Level 2 reads the newest batch first: the one for "a b", then the seed's.
    std::vector<Text> expectedKeywords = {seed, "a b"};
    Text expectedResults =
        keywordsOf(standin::RelatedTo(seed)) + keywordsOf(standin::RelatedTo("a b"));
    // Level-2 keywords follow batch order; results gain each keyword's related list in request
    // order.
    for (const Text& first : {Text("a b"), seed}) {
        for (const Text& second : standin::RelatedTo(first)) {
            expectedKeywords.push_back(second);
            expectedResults += keywordsOf(standin::RelatedTo(second));
        }
    }
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), expectedKeywords.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        // Only spaces need encoding in these keywords, each becoming %20.
        const std::string query = ReplaceText(expectedKeywords[i], " ", "%20", 1, 10);
        EXPECT_EQ(requests[i].head, proxyHead(query)) << i;
    }
    EXPECT_EQ(m_window.text(Editor::Results), expectedResults);
    EXPECT_EQ(m_window.text(Editor::Status),
              gbk("  ================= 抓取 工作 完成 ====================="));
}

} // namespace
} // namespace lanzhou
