#pragma once

#include "Text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lanzhou::standin {

/// One request as it arrived.
struct Request {
    /// The raw bytes of the request line and headers, up to and including the blank line.
    std::string head;
    /// The first line without its CR LF.
    std::string requestLine;
    /// The path with query, also when the request line carried an absolute (proxy) URL.
    std::string target;
    /// The keyword, percent-decoded: the "w" query parameter of a search request as GBK bytes,
    /// or the "q" parameter of a suggestion request converted from UTF-8 to GBK.
    Text keyword;
};

/// A scripted answer.
struct Reply {
    int status = 200;
    /// Extra header lines (name, value), sent in order after the status line.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Sends no Content-Length, so the body ends when the connection closes.
    bool omitLength = false;
    /// After sending the body, keeps the connection open without a byte more until the client
    /// gives up or the server stops.
    bool hang = false;
    /// When not 0, after the body sends one more byte every `trickleMs` milliseconds until the
    /// client hangs up or the server stops: a server that never ends its answer.
    int trickleMs = 0;
};

/// The keywords the stand-in lists as related to `keyword`: `width` (three by default), each
/// `keyword` with a GBK word added, chosen from the keyword's bytes; past eight the words carry a
/// number, so all of them differ.
LineList RelatedTo(const Text& keyword, size_t width = 3);

/// The keywords the stand-in lists for `keyword` in its overlapping graph, which grows like a
/// real suggestion service's: each answer adds one of 300 two-character words to the keyword's
/// own words (kept in one order, so two parents can lead to one child), the popular words more
/// often, ten answers for a seed and two fewer for each added word down to three. Siblings'
/// answers share keywords, and the share of new keywords falls level after level.
LineList OverlapRelatedTo(const Text& keyword);

/// The path prefix of suggestion requests; the shape follows it, the keyword is the "q"
/// parameter (UTF-8, percent-encoded), e.g. "/suggest/gbk?q={searchTerms}".
inline constexpr std::string_view kSuggestPath = "/suggest/";

/// The shapes the stand-in answers suggestion requests in: "utf8", "gbk" (charset=gbk),
/// "gbk-unlabelled" (GBK without a charset), "latin1" (ISO-8859-1, other characters as \u
/// escapes), "jsonp" (a callback around the array) and "xssi" (a guard in front of it).
const std::vector<std::string>& SuggestionShapes();

/// The answer to a suggestion request for `keyword` in `shape` listing `related` (by default
/// `RelatedTo(keyword)`); nothing for an unknown shape.
std::optional<Reply> SuggestionReply(std::string_view shape, const Text& keyword);
std::optional<Reply> SuggestionReply(std::string_view shape, const Text& keyword,
                                     const LineList& related);

/// How the stand-in program behaves; one place for every switch, so it can grow.
struct StandinOptions {
    /// When not 0, the first `failFirst` requests (every request when `failFirst` is negative)
    /// are answered with this status (429 or 503, say) instead of the page or suggestions.
    int failStatus = 0;
    int failFirst = -1;
    /// The Retry-After header sent with those answers, when not empty ("2" or an HTTP-date).
    std::string retryAfter;
    /// The first `blockedFirst` requests are answered with a web page of the kind a service shows
    /// a client it throttles (status 200, text/html), before any `failStatus` answer.
    int blockedFirst = 0;
    /// Milliseconds to wait before each answer, like a distant service.
    int latencyMs = 0;
    /// Related keywords on each result page.
    size_t width = 3;
    /// Answers from the overlapping graph (`OverlapRelatedTo`) instead; `width` does not apply.
    bool overlap = false;
};

/// The page the stand-in shows a client it blocks: an "unusual traffic" notice with a CAPTCHA.
std::string BlockedPage();

/// A GBK result page of about `fillerBytes` of results (30 KB by default) followed by the
/// related-searches block listing `RelatedTo(keyword, width)`.
std::string PageFor(const Text& keyword, size_t fillerBytes = 30 * 1024, size_t width = 3);

/// The same page listing `related` instead.
std::string PageListing(const Text& keyword, const LineList& related,
                        size_t fillerBytes = 30 * 1024);

/// A small HTTP server on 127.0.0.1 that answers search requests, directly or as a proxy would
/// receive them, and records what it received. Each connection is served on a thread of its own
/// and closed after one answer.
class StandinServer {
public:
    /// Answers a request with a reply, or with nothing to serve the keyword's result page.
    using Handler = std::function<std::optional<Reply>(const Request&)>;

    StandinServer() = default;
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;
    /// Stops the server if it runs.
    ~StandinServer();

    /// Listens on 127.0.0.1:`port` (0 picks a free port) and serves on a thread of its own;
    /// false when the port cannot be bound.
    bool start(uint16_t port = 0);
    /// Stops serving and closes every connection, a hung one included.
    void stop();
    /// The port it listens on; 0 before `start`.
    uint16_t port() const { return m_port; }

    /// Replaces how requests are answered; an empty handler serves result pages and suggestions.
    void setHandler(Handler handler);
    /// Replaces the options; requests counted for `failFirst` and `blockedFirst` start again
    /// from 0.
    void setOptions(StandinOptions options);
    /// Every request received so far, in order.
    std::vector<Request> requests() const;
    /// Forgets the requests received so far.
    void clearRequests();
    /// Calls `log` with each request line as it arrives (the command-line server prints them).
    void setLog(std::function<void(const Request&)> log);

private:
    void serve();
    void handle(int client);
    std::optional<Reply> scriptedFailure();
    void reapConnections(bool all);
    bool stopping() const { return m_stopping.load(); }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    Handler m_handler;
    StandinOptions m_options;
    int m_failed = 0;
    int m_blocked = 0;
    std::function<void(const Request&)> m_log;
    std::vector<Request> m_requests;
    // Connection threads with a flag each sets when it is done, so they can be joined.
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> m_connections;
};

} // namespace lanzhou::standin
