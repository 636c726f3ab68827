/*
 * Tests the sources MakeSource builds from a "suggest:" URL template and the one RelatedSource
 * returns, each fetching from a local server into a FetchResult whose failure, status,
 * retryAfterSeconds, error and related fields are checked. A suggestions source sends the keyword
 * as percent-encoded UTF-8 in the {searchTerms} slot and fails on bad statuses, HTML pages, broken
 * or oversized answers and connection problems. The result-page source keeps its keywords whatever
 * the status. FailureReason turns each result into a short text.
 */
#include "Source.h"

#include "StandinServer.h"
#include "Version.h"

#include "Gbk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace lanzhou {
namespace {

using standin::Reply;
using standin::Request;
using Failure = FetchResult::Failure;

class SourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("http_proxy");
        ASSERT_TRUE(m_server.start());
        m_http = {"127.0.0.1:" + std::to_string(m_server.port()), 5'000, 5'000};
    }
    void TearDown() override { m_server.stop(); }

    // Scheme, host and port of the local server, without a trailing slash.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_server.port()); }
    // A suggestions source whose path picks the server's answer shape; a null source fails the
    // test with MakeSource's error text.
    std::shared_ptr<const Source> suggest(const std::string& shape) const {
        std::string error;
        auto source =
            MakeSource("suggest:" + base() + "/suggest/" + shape + "?q={searchTerms}", &error);
        EXPECT_NE(source, nullptr) << error;
        return source;
    }
    void reply(Reply answer) {
        m_server.setHandler([answer](const Request&) { return answer; });
    }

    standin::StandinServer m_server;
    HttpSettings m_http;
};

TEST_F(SourceTest, EveryShapeOfTheStandInGivesItsKeywords) {
    // GBK, and a character GBK lacks, in its GB18030 form.
    const Text keyword = gbk("手机 café") + Utf32ToGbk(U"\U00020000");
    const Text expected = JoinLines(standin::RelatedTo(keyword));
    // Every answer shape the server offers must give the same related list for the same keyword.
    for (const std::string& shape : standin::SuggestionShapes()) {
        const FetchResult result = suggest(shape)->fetch(keyword, m_http);
        EXPECT_EQ(result.failure, Failure::None) << shape;
        EXPECT_EQ(result.status, 200) << shape;
        EXPECT_EQ(result.related, (RelatedKeywords{true, expected})) << shape;
    }
    const auto requests = m_server.requests();
    ASSERT_FALSE(requests.empty());
    // The keyword's GBK bytes reach the wire as percent-encoded UTF-8, with the space as %20, over
    // HTTP/1.1.
    EXPECT_EQ(requests[0].requestLine,
              "GET /suggest/utf8?q=%E6%89%8B%E6%9C%BA%20caf%C3%A9%F0%A0%80%80 HTTP/1.1");
    EXPECT_EQ(requests[0].keyword, keyword);
    // User-Agent begins with lanzhou/ and kVersion.
    EXPECT_NE(requests[0].head.find("\r\nUser-Agent: lanzhou/" + std::string(kVersion) + " "),
              std::string::npos)
        << requests[0].head;
    EXPECT_NE(requests[0].head.find("\r\nAccept: application/x-suggestions+json, "
                                    "application/json\r\n"),
              std::string::npos)
        << requests[0].head;
}

TEST_F(SourceTest, SuggestFailuresFindNoBlock) {
    const std::string array = R"(["k",["a"]])";
    struct Case {
        const char* what;
        Reply reply;
        Failure failure;
        long status;
        std::optional<long> retryAfter;
    };
    // Non-2xx statuses are Status failures even with a valid array; Retry-After in seconds is
    // kept, a past HTTP date gives 0 and an unreadable value none. A 200 labelled text/html is
    // Blocked, and a cut-off array or one over 1 MB, with or without a length, is a BadAnswer.
    const Case cases[] = {
        {"404 with an array", {404, {}, array}, Failure::Status, 404, std::nullopt},
        {"429", {429, {{"Retry-After", "7"}}, ""}, Failure::Status, 429, 7},
        {"503, date in the past",
         {503, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, ""},
         Failure::Status,
         503,
         0},
        {"unreadable Retry-After",
         {503, {{"Retry-After", "soon"}}, ""},
         Failure::Status,
         503,
         std::nullopt},
        {"html",
         {200, {{"Content-Type", "text/html"}}, "<html></html>"},
         Failure::Blocked,
         200,
         std::nullopt},
        {"truncated", {200, {}, R"(["k",["a")"}, Failure::BadAnswer, 200, std::nullopt},
        {"over 1 MB",
         {200, {}, array + std::string(1 << 20, ' ')},
         Failure::BadAnswer,
         200,
         std::nullopt},
        {"over 1 MB, no length",
         {200, {}, array + std::string(3 << 20, ' '), true},
         Failure::BadAnswer,
         200,
         std::nullopt},
    };
    for (const Case& c : cases) {
        reply(c.reply);
        const FetchResult result = suggest("utf8")->fetch("k", m_http);
        EXPECT_EQ(result.failure, c.failure) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.retryAfterSeconds, c.retryAfter) << c.what;
        // No failing answer keeps any keyword.
        EXPECT_EQ(result.related, RelatedKeywords{}) << c.what;
    }

    // An HTTP-date ahead is counted in seconds from now.
    char date[64];
    // An hour ahead; the lower bound allows for seconds passing between formatting the date and
    // reading the answer.
    const std::time_t ahead = std::time(nullptr) + 3600;
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&ahead));
    reply({429, {{"Retry-After", date}}, ""});
    const std::optional<long> wait = suggest("utf8")->fetch("k", m_http).retryAfterSeconds;
    ASSERT_TRUE(wait.has_value());
    EXPECT_GE(*wait, 3500);
    EXPECT_LE(*wait, 3600);
}

TEST_F(SourceTest, APageInsteadOfSuggestionsIsBlockedNotEmpty) {
    const std::string array = R"(["k",["a"]])";
    const std::string page = standin::BlockedPage();
    struct Case {
        const char* what;
        Reply reply;
        long status;
        std::string reason;
    };
    // Blocked is found from a Content-Type naming HTML or XHTML in any letter case, or from the
    // page body itself, even after a byte-order mark and whitespace or under a JSON label; for the
    // 429 case FailureReason adds the status.
    const Case cases[] = {
        {"a CAPTCHA page",
         {200, {{"Content-Type", "text/html; charset=UTF-8"}}, page},
         200,
         "blocked"},
        {"text/html, whatever the body",
         {200, {{"Content-Type", "Text/HTML"}}, array},
         200,
         "blocked"},
        {"XHTML", {200, {{"Content-Type", "application/xhtml+xml"}}, page}, 200, "blocked"},
        {"a page without a type", {200, {}, "\xEF\xBB\xBF \r\n" + page}, 200, "blocked"},
        {"a page labelled JSON",
         {200, {{"Content-Type", "application/json"}}, page},
         200,
         "blocked"},
        {"a page with 429", {429, {{"Content-Type", "text/html"}}, page}, 429, "blocked, HTTP 429"},
    };
    for (const Case& c : cases) {
        reply(c.reply);
        const FetchResult result = suggest("utf8")->fetch("k", m_http);
        EXPECT_EQ(result.failure, Failure::Blocked) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.related, RelatedKeywords{}) << c.what;
        EXPECT_EQ(FailureReason(result), c.reason) << c.what;
    }

    // Redirected to the page, as a throttling service does.
    m_server.setHandler([page](const Request& request) -> std::optional<Reply> {
        if (request.target.starts_with("/sorry"))
            return Reply{200, {{"Content-Type", "text/html"}}, page};
        return Reply{302, {{"Location", "/sorry/index?continue=x"}}, ""};
    });
    EXPECT_EQ(suggest("utf8")->fetch("k", m_http).failure, Failure::Blocked);

    // The stand-in blocks its first requests when told to, then answers.
    m_server.setHandler({});
    standin::StandinOptions options;
    // The first two requests get the server's blocked page, the third its normal answer.
    options.blockedFirst = 2;
    m_server.setOptions(options);
    for (const Failure expected : {Failure::Blocked, Failure::Blocked, Failure::None})
        EXPECT_EQ(suggest("utf8")->fetch("k", m_http).failure, expected);

    // A result page is HTML by nature: the original service reads it as ever.
    m_server.setOptions({});
    // Through RelatedSource the default page is read normally and its block found.
    const FetchResult related = RelatedSource()->fetch("k", m_http);
    EXPECT_EQ(related.failure, Failure::None);
    EXPECT_TRUE(related.related.blockFound);
}

TEST_F(SourceTest, SuggestRedirectsAreFollowedAndHungOrMissingServersFail) {
    m_server.setHandler([](const Request& request) -> std::optional<Reply> {
        if (request.target.starts_with("/old"))
            return Reply{302, {{"Location", "/suggest/gbk?q=k"}}, ""};
        return std::nullopt;
    });
    std::string error;
    const auto moved = MakeSource("suggest:" + base() + "/old?q={searchTerms}", &error);
    ASSERT_NE(moved, nullptr) << error;
    // The 302 is followed to the gbk shape, whose answer gives the keywords.
    EXPECT_EQ(moved->fetch("k", m_http).related,
              (RelatedKeywords{true, JoinLines(standin::RelatedTo("k"))}));

    m_http.idleTimeoutMs = 300;
    // Body sent, then the connection held silent: the 300 ms idle limit ends it as a Connection
    // failure with an error text.
    reply({200, {}, R"(["k",["a"]])", true, true});
    FetchResult hung = suggest("utf8")->fetch("k", m_http);
    EXPECT_EQ(hung.failure, Failure::Connection);
    EXPECT_FALSE(hung.error.empty());
    EXPECT_EQ(hung.related, RelatedKeywords{});

    const auto source = suggest("utf8");
    m_server.stop();
    // Nothing answers, so the failure is Connection with status 0.
    const FetchResult refused = source->fetch("k", m_http);
    EXPECT_EQ(refused.failure, Failure::Connection);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.related, RelatedKeywords{});
}

TEST_F(SourceTest, RelatedSourceReportsStatusAndKeepsItsPages) {
    const auto related = RelatedSource();
    EXPECT_EQ(related->given(), "related");
    const std::string page = gbk("相关搜索：") + "encodeURIComponent('a')</table></div>";
    reply({503, {{"Retry-After", "4"}}, page});
    FetchResult result = related->fetch("k", m_http);
    // A 503 is no failure for the result page: its keywords come through, with status and
    // Retry-After still reported.
    EXPECT_EQ(result.failure, Failure::None);
    EXPECT_EQ(result.status, 503);
    EXPECT_EQ(result.retryAfterSeconds, 4);
    EXPECT_EQ(result.related, (RelatedKeywords{true, "a\r\n"}));

    // Too long for a request target, so the fetch is a BadKeyword with no keywords.
    result = related->fetch(Text(3000, 'x'), m_http);
    EXPECT_EQ(result.failure, Failure::BadKeyword);
    EXPECT_EQ(result.related, RelatedKeywords{});

    m_http.idleTimeoutMs = 300;
    reply({200, {}, page, true, true});
    result = related->fetch("k", m_http);
    EXPECT_EQ(result.failure, Failure::Connection);
    // A hang after the whole page is a Connection failure that still keeps the block already read.
    EXPECT_EQ(result.related, (RelatedKeywords{true, "a\r\n"}));
}

TEST_F(SourceTest, EndlessOrHugeAnswersFailAsATimeOut) {
    const std::string page = gbk("相关搜索：") + "encodeURIComponent('a')</table></div>";
    // A byte every 50 ms never trips the idle limit; the overall one ends the request.
    m_http.totalTimeoutMs = 500;
    Reply trickle{200, {}, page, true};
    trickle.trickleMs = 50;
    reply(trickle);
    // Both source kinds must end with the total-time message well before the 4 s bound.
    for (const auto& source : {RelatedSource(), suggest("utf8")}) {
        const auto start = std::chrono::steady_clock::now();
        const FetchResult result = source->fetch("k", m_http);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_EQ(result.failure, Failure::Connection) << source->given();
        EXPECT_EQ(FailureReason(result), "Timeout was reached") << source->given();
    }

    m_http.totalTimeoutMs = 20'000;
    // A body page.size() bytes over kMaxPageBytes fails as Connection; one of exactly
    // kMaxPageBytes is accepted.
    reply({200, {}, page + std::string(kMaxPageBytes, 'x'), true});
    const FetchResult huge = RelatedSource()->fetch("k", m_http);
    EXPECT_EQ(huge.failure, Failure::Connection);
    EXPECT_EQ(FailureReason(huge), "the answer is over 8 MB");
    reply({200, {}, page + std::string(kMaxPageBytes - page.size(), 'x'), true});
    EXPECT_EQ(RelatedSource()->fetch("k", m_http).failure, Failure::None);
}

TEST(FailureReasonTest, NamesTheCauseInAFewWords) {
    // None and Status name the HTTP status; Connection gives the transport's error text or else
    // "no connection"; BadAnswer and BadKeyword have fixed texts.
    const struct {
        Failure failure;
        long status;
        std::string error;
        std::string reason;
    } cases[] = {
        {Failure::None, 503, "", "HTTP 503"},
        {Failure::Status, 404, "", "HTTP 404"},
        {Failure::Connection, 0, "Couldn't resolve proxy name", "Couldn't resolve proxy name"},
        {Failure::Connection, 200, "Timeout was reached", "Timeout was reached"},
        {Failure::Connection, 0, "", "no connection"},
        {Failure::BadAnswer, 200, "", "not a suggestions answer"},
        {Failure::BadKeyword, 0, "", "keyword too long for a request"},
    };
    for (const auto& c : cases) {
        FetchResult result;
        result.failure = c.failure;
        result.status = c.status;
        result.error = c.error;
        EXPECT_EQ(FailureReason(result), c.reason) << c.reason;
    }
}

TEST_F(SourceTest, StandInAnswersScriptedFailuresFirst) {
    // Status, count and Retry-After: the first two requests get 503 with Retry-After 1, then
    // answers are normal.
    m_server.setOptions({503, 2, "1"});
    const auto source = suggest("jsonp");
    for (int i = 0; i < 2; ++i) {
        const FetchResult busy = source->fetch("k", m_http);
        EXPECT_EQ(busy.failure, Failure::Status);
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.retryAfterSeconds, 1);
    }
    EXPECT_EQ(source->fetch("k", m_http).failure, Failure::None);
    // With a count of -1 the 429 comes back on each of three requests, and RelatedSource reports
    // that status.
    m_server.setOptions({429, -1, ""});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RelatedSource()->fetch("k", m_http).status, 429);
}

} // namespace
} // namespace lanzhou
