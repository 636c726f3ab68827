#pragma once

#include "Text.h"

#include <atomic>
#include <cstdint>
#include <functional>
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
    /// The value of the "w" query parameter, percent-decoded.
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
};

/// The keywords the stand-in lists as related to `keyword`: three, each `keyword` with a GBK
/// word added, chosen from the keyword's bytes.
LineList RelatedTo(const Text& keyword);

/// A GBK result page of about `fillerBytes` of results (30 KB by default) followed by the
/// related-searches block listing `RelatedTo(keyword)`.
std::string PageFor(const Text& keyword, size_t fillerBytes = 30 * 1024);

/// A small HTTP server on 127.0.0.1 that answers search requests, directly or as a proxy would
/// receive them, and records what it received. One connection at a time, then it closes.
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

    /// Replaces how requests are answered; an empty handler serves result pages only.
    void setHandler(Handler handler);
    /// Every request received so far, in order.
    std::vector<Request> requests() const;
    /// Forgets the requests received so far.
    void clearRequests();
    /// Calls `log` with each request line as it arrives (the command-line server prints them).
    void setLog(std::function<void(const Request&)> log);

private:
    void serve();
    void handle(int client);
    bool stopping() const { return m_stopping.load(); }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::function<void(const Request&)> m_log;
    std::vector<Request> m_requests;
};

} // namespace lanzhou::standin
