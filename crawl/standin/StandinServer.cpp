/*
 * Runs a loopback HTTP server that answers crawl requests with generated results pages or
 * suggestion answers, in several encodings and framings. start binds, then serve accepts each
 * connection onto its own thread, and handle reads the request head and records the request.
 * handle then asks, in order, the handler, the scripted failures, the suggestion shape and finally
 * the page listing for a reply. The handler, options, log, failure counters and recorded requests
 * are shared between connection threads under m_mutex. stop raises m_stopping, which every polling
 * loop checks within one poll interval, before joining.
 */
#include "StandinServer.h"

#include "Gbk.h"
#include "Utf8.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace lanzhou::standin {

namespace {

// Every wait polls in slices of this many milliseconds so a stop request is noticed quickly in all
// loops.
constexpr int kPollMs = 50;
// A request head longer than this, or one not complete within kHeadTimeout, makes handle close the
// connection without any reply.
constexpr size_t kMaxHead = 64 * 1024;
constexpr auto kHeadTimeout = std::chrono::seconds(10);

// The eight suffixes RelatedTo appends to a keyword, built once as GBK text.
const std::vector<Text>& suffixes() {
    static const std::vector<Text> words = {gbk("价格"),   gbk("图片"),   gbk("大全"), gbk("官网"),
                                            gbk("怎么样"), gbk("哪里买"), gbk("排名"), gbk("推荐")};
    return words;
}

// A multiplicative byte hash over the raw GBK bytes, so each keyword always gets the same related
// words.
uint32_t hashOf(const Text& text) {
    uint32_t hash = 2166136261u;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Only a "%" followed by two hex digits is decoded, and any other byte, including a lone "%", is
// kept as is; the result is raw bytes.
Text percentDecode(std::string_view text) {
    Text out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The path with query of a request target, also of the absolute form a proxy receives.
std::string pathOf(const std::string& target) {
    if (target.rfind("http://", 0) != 0)
        return target;
    const size_t slash = target.find('/', 7);
    return slash == std::string::npos ? "/" : target.substr(slash);
}

std::string parameterOf(const std::string& path, std::string_view name) {
    const size_t query = path.find('?');
    if (query == std::string::npos)
        return {};
    std::string_view rest = std::string_view(path).substr(query + 1);
    const std::string prefix = std::string(name) + "=";
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        // The prefix includes "=", so "q" matches "q=..." but never "qq=...". The first matching
        // pair wins.
        if (pair.rfind(prefix, 0) == 0)
            return percentDecode(pair.substr(prefix.size()));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

bool isSuggestion(const std::string& path) {
    return path.rfind(kSuggestPath, 0) == 0;
}

// The shape named by a suggestion path: what stands between the prefix and the query.
std::string shapeOf(const std::string& path) {
    const std::string rest = path.substr(kSuggestPath.size());
    return rest.substr(0, rest.find('?'));
}

Text keywordOf(const std::string& path) {
    if (isSuggestion(path))
        return gbk(parameterOf(path, "q"));
    return parameterOf(path, "w");
}

void appendEscape(std::string& out, char32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    // Writes the 16-bit unit as exactly four lower-case hex digits, so callers must split code
    // points above U+FFFF first.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(unit >> shift) & 0xF];
}

// A JSON string of GBK `text` as UTF-8, or as ISO-8859-1 bytes with \u escapes for the rest.
std::string jsonString(const Text& text, bool latin1) {
    std::string out = "\"";
    for (const char32_t c : GbkToUtf32(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            appendEscape(out, c);
        } else if (!latin1) {
            AppendUtf8(out, c);
        } else if (c <= 0xFF) {
            out += static_cast<char>(c);
        } else if (c < 0x10000) {
            appendEscape(out, c);
        } else {
            // Above the BMP a surrogate pair is written. For example, U+1F600 gives 0xF600 after
            // subtracting 0x10000, so its high unit is D83D and its low unit DE00.
            appendEscape(out, 0xD800 + ((c - 0x10000) >> 10));
            appendEscape(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out + "\"";
}

// Builds the two-member array a suggestions client reads: the keyword, then an array of the
// related keywords.
std::string suggestionArray(const Text& keyword, const LineList& related, bool latin1) {
    // Appends only: GCC 12 warns falsely about `"literal" + std::string&&` in Release.
    std::string array = "[";
    array += jsonString(keyword, latin1);
    array += ",[";
    for (size_t i = 0; i < related.size(); ++i) {
        if (i > 0)
            array += ',';
        array += jsonString(related[i], latin1);
    }
    array += "]]";
    return array;
}

// Any status outside this table gets the generic phrase "Status".
const char* reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a vanished peer into a
// false return instead of a SIGPIPE.
bool sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

} // namespace

// Each word is the keyword plus a suffix, starting at the keyword's hash and stepping through the
// eight suffixes. From the ninth word on, the round number is added: with eight suffixes, i=9
// appends the suffix for hash+9 followed by "1".
LineList RelatedTo(const Text& keyword, size_t width) {
    const uint32_t hash = hashOf(keyword);
    const size_t words = suffixes().size();
    LineList related;
    for (size_t i = 0; i < width; ++i) {
        Text word = keyword + suffixes()[(hash + i) % words];
        if (i >= words)
            word += std::to_string(i / words);
        related.push_back(std::move(word));
    }
    return related;
}

namespace {

// The overlapping graph's words: ordered pairs of distinct characters, in a scrambled order that
// is also their popularity (the first the most popular).
struct OverlapWords {
    std::vector<Text> words;
    std::unordered_map<Text, uint32_t> rank;
    std::vector<double> popularity;
};

// Scrambles two 32-bit values with xor-shifts and multiplies. It is used for the word order with a
// fixed second value and for per-keyword noise.
uint32_t mixBits(uint32_t a, uint32_t b) {
    uint32_t x = a ^ (b * 0x9E3779B1u);
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

const OverlapWords& overlapWords() {
    static const OverlapWords words = [] {
        constexpr size_t kWords = 300;
        const LineList characters = SplitLines(
            gbk("价\r\n格\r\n图\r\n片\r\n大\r\n全\r\n官\r\n网\r\n排\r\n名\r\n推\r\n荐\r\n"
                "买\r\n新\r\n款\r\n评\r\n测\r\n参\r\n数\r\n配\r\n置\r\n颜\r\n色\r\n尺\r\n寸\r\n"));
        std::vector<Text> pairs;
        for (const Text& first : characters)
            for (const Text& second : characters)
                if (first != second)
                    pairs.push_back(first + second);
        // The order depends only on each pair's hash, so it is the same on every run and unrelated
        // to the characters' order.
        std::sort(pairs.begin(), pairs.end(), [](const Text& a, const Text& b) {
            return mixBits(hashOf(a), 7) < mixBits(hashOf(b), 7);
        });
        OverlapWords made;
        // Keeps at most 300 pairs; a word's rank is its index, and its popularity falls as 1 over
        // the square root of rank plus one, so rank 0 has 1.0 and rank 3 has 0.5.
        for (size_t i = 0; i < kWords && i < pairs.size(); ++i) {
            made.rank.emplace(pairs[i], static_cast<uint32_t>(i));
            made.words.push_back(pairs[i]);
            made.popularity.push_back(1.0 / std::sqrt(static_cast<double>(i + 1)));
        }
        return made;
    }();
    return words;
}

} // namespace

LineList OverlapRelatedTo(const Text& keyword) {
    const OverlapWords& vocabulary = overlapWords();
    // Character starts, so words are only taken off where a character begins.
    std::vector<bool> starts(keyword.size() + 1, false);
    for (size_t i = 0; i < keyword.size();) {
        starts[i] = true;
        // A GBK lead byte with a byte after it starts a two-byte character, and anything else is
        // one byte, so only real character boundaries are marked.
        i += isLeadByte(static_cast<unsigned char>(keyword[i])) && i + 1 < keyword.size() ? 2 : 1;
    }
    starts[keyword.size()] = true;
    // The keyword is its head (a seed) followed by words of the graph, taken off from the end.
    std::vector<uint32_t> words;
    size_t head = keyword.size();
    // Each vocabulary word is two GBK characters, four bytes. The loop stops at an unknown or
    // repeated word, and head > 4 always leaves at least one byte of seed.
    while (head > 4 && starts[head - 4]) {
        const auto found = vocabulary.rank.find(keyword.substr(head - 4, 4));
        if (found == vocabulary.rank.end() ||
            std::find(words.begin(), words.end(), found->second) != words.end())
            break;
        words.push_back(found->second);
        head -= 4;
    }
    // The more words the keyword already has, the fewer children it gets: 0 words give 10, 1 gives
    // 8, 2 gives 6, 3 gives 4, and four or more give 3.
    const size_t width = words.size() >= 4 ? 3 : 10 - 2 * words.size();
    const uint32_t hash = hashOf(keyword);
    std::vector<std::pair<double, uint32_t>> candidates;
    for (uint32_t r = 0; r < vocabulary.words.size(); ++r) {
        if (std::find(words.begin(), words.end(), r) != words.end())
            continue;
        const double noise = static_cast<double>(mixBits(hash, r)) / 4294967296.0;
        // Scores are negated so an ascending partial sort puts first the words whose popularity
        // times a noise factor between 1 and 5 is largest.
        candidates.emplace_back(-vocabulary.popularity[r] * (1.0 + 4.0 * noise), r);
    }
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<long>(width),
                      candidates.end());
    LineList related;
    for (size_t i = 0; i < width; ++i) {
        std::vector<uint32_t> child = words;
        child.push_back(candidates[i].second);
        // The child's words are sorted by rank before joining, so the same seed and set of words
        // always give the same text whatever order they were reached in; this is what lets paths
        // overlap.
        std::sort(child.begin(), child.end());
        Text text = keyword.substr(0, head);
        for (const uint32_t r : child)
            text += vocabulary.words[r];
        related.push_back(std::move(text));
    }
    return related;
}

const std::vector<std::string>& SuggestionShapes() {
    static const std::vector<std::string> shapes = {"utf8",   "gbk",   "gbk-unlabelled",
                                                    "latin1", "jsonp", "xssi"};
    return shapes;
}

// Uses the default related width of RelatedTo.
std::optional<Reply> SuggestionReply(std::string_view shape, const Text& keyword) {
    return SuggestionReply(shape, keyword, RelatedTo(keyword));
}

// An unknown shape gives nothing, and handle then answers 404. gbk-unlabelled carries GBK bytes
// with no charset label, so the reader has to detect the encoding.
std::optional<Reply> SuggestionReply(std::string_view shape, const Text& keyword,
                                     const LineList& related) {
    const std::string kJson = "application/x-suggestions+json";
    Reply reply;
    if (shape == "utf8") {
        reply.headers.push_back({"Content-Type", kJson + "; charset=utf-8"});
        reply.body = suggestionArray(keyword, related, false);
    } else if (shape == "gbk") {
        reply.headers.push_back({"Content-Type", kJson + "; charset=gbk"});
        reply.body = gbk(suggestionArray(keyword, related, false));
    } else if (shape == "gbk-unlabelled") {
        reply.headers.push_back({"Content-Type", kJson});
        reply.body = gbk(suggestionArray(keyword, related, false));
    } else if (shape == "latin1") {
        reply.headers.push_back({"Content-Type", "text/javascript; charset=ISO-8859-1"});
        reply.body = suggestionArray(keyword, related, true);
    } else if (shape == "jsonp") {
        reply.headers.push_back({"Content-Type", "text/javascript; charset=utf-8"});
        reply.body =
            "window.suggest_cb && suggest_cb(" + suggestionArray(keyword, related, false) + ");";
    } else if (shape == "xssi") {
        reply.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
        // Puts a guard line before the array, and jsonp wraps the array in a callback, so a parser
        // has to start at the first "[".
        reply.body = ")]}'\n" + suggestionArray(keyword, related, false);
    } else {
        return std::nullopt;
    }
    return reply;
}

std::string PageFor(const Text& keyword, size_t fillerBytes, size_t width) {
    return PageListing(keyword, RelatedTo(keyword, width), fillerBytes);
}

std::string PageListing(const Text& keyword, const LineList& related, size_t fillerBytes) {
    std::string page = "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                       "content=\"text/html; charset=gb2312\"><title>" +
                       keyword + gbk(" - 搜搜网页") + "</title><script>var q='" + keyword +
                       "'; function go(w){location.href='/q?pid=s.idx&w='+w;}</script>"
                       "</head><body><div id=\"main\">";
    // Result blocks are added until the page reaches fillerBytes, so the final size can exceed it
    // by up to one block; a limit of 0 adds none.
    for (int n = 1; page.size() < fillerBytes; ++n) {
        const std::string number = std::to_string(n);
        page += "<div class=\"result\"><h3><a href=\"http://www.example.com/item-" + number +
                ".html\" target=\"_blank\">" + keyword + gbk(" 的第 ") + number + gbk(" 条结果") +
                "</a></h3><p class=\"abstract\">" + gbk("这是关于") + keyword +
                gbk("的网页摘要，包含一些常见的说明文字、价格和评论。") +
                "</p><cite>www.example.com/item-" + number + " - 2012-05-0" +
                std::to_string(n % 9 + 1) + "</cite></div>\r\n";
    }
    page += "</div><div id=\"rel\"><table cellpadding=\"0\"><tr><th>" + gbk("相关搜索：") + "</th>";
    for (size_t i = 0; i < related.size(); ++i) {
        // Only the first 30 call markers are rewritten, so later keywords carry a dash of their
        // own to be found at all.
        const char* dash = i < 30 ? "" : "-";
        page += "<td><a href=\"#\" onclick=\"go(encodeURIComponent('" + std::string(dash) +
                related[i] + "'));return false;\">" + related[i] + "</a></td>";
    }
    page += "</tr></table></div><div id=\"ft\">&copy;2012 SOSO <a href=\"#\">" + gbk("帮助") +
            "</a></div></body></html>\r\n";
    return page;
}

std::string BlockedPage() {
    return "<!DOCTYPE html><html><head><title>Sorry...</title></head><body>"
           "<div>Our systems have detected unusual traffic from your computer network. "
           "Please complete the CAPTCHA below to continue.</div>"
           "<form action=\"/sorry/index\"><img src=\"/sorry/image\" alt=\"captcha\">"
           "<input name=\"captcha\"></form></body></html>\r\n";
}

// Stopping here joins the serving thread and every connection thread before the members they use
// are destroyed.
StandinServer::~StandinServer() {
    stop();
}

bool StandinServer::start(uint16_t port) {
    // Listens only on the loopback address. Port 0 lets the system pick one, which getsockname
    // reads back into m_port.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 128) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_stopping = false;
    // m_stopping is cleared before the thread starts so the serve loop does not exit at once after
    // an earlier stop.
    m_thread = std::thread([this] { serve(); });
    return true;
}

void StandinServer::stop() {
    // The serve thread is joined before the listener is closed, so serve never polls or accepts on
    // a closed descriptor. Connection loops see the flag within one poll slice.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void StandinServer::setHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void StandinServer::setOptions(StandinOptions options) {
    std::lock_guard lock(m_mutex);
    m_options = std::move(options);
    // New options restart both scripted counters, so blockedFirst and failFirst count from the
    // next request.
    m_failed = 0;
    m_blocked = 0;
}

std::optional<Reply> StandinServer::scriptedFailure() {
    std::lock_guard lock(m_mutex);
    // Block pages come first and are sent with status 200, as throttling services do. Only after
    // blockedFirst of them do the failStatus replies begin.
    if (m_blocked < m_options.blockedFirst) {
        ++m_blocked;
        return Reply{200, {{"Content-Type", "text/html; charset=UTF-8"}}, BlockedPage()};
    }
    // A failStatus of 0 disables failures. A negative failFirst makes every later request fail;
    // otherwise only the first failFirst do.
    if (m_options.failStatus == 0 || (m_options.failFirst >= 0 && m_failed >= m_options.failFirst))
        return std::nullopt;
    ++m_failed;
    Reply reply{m_options.failStatus, {}, "busy\r\n"};
    if (!m_options.retryAfter.empty())
        reply.headers.push_back({"Retry-After", m_options.retryAfter});
    return reply;
}

std::vector<Request> StandinServer::requests() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while connections keep
    // appending.
    return m_requests;
}

void StandinServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void StandinServer::setLog(std::function<void(const Request&)> log) {
    std::lock_guard lock(m_mutex);
    m_log = std::move(log);
}

void StandinServer::serve() {
    while (!stopping()) {
        // Finished connection threads are joined on every pass so the list does not grow with
        // closed connections.
        reapConnections(false);
        pollfd listener{m_listener, POLLIN, 0};
        if (::poll(&listener, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Each connection runs on its own thread, which closes the socket itself and then sets its
        // done flag for reapConnections.
        m_connections.emplace_back(std::thread([this, client, done] {
                                       handle(client);
                                       ::close(client);
                                       *done = true;
                                   }),
                                   done);
    }
    // At shutdown every connection thread is joined, finished or not; their loops end because
    // stopping is now set.
    reapConnections(true);
}

void StandinServer::reapConnections(bool all) {
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        // A thread is joined only once it has marked itself done, so reaping never blocks the
        // accept loop unless all is set.
        if (all || it->second->load()) {
            it->first.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void StandinServer::handle(int client) {
    std::string head;
    const auto deadline = std::chrono::steady_clock::now() + kHeadTimeout;
    std::array<char, 4096> buffer{};
    size_t end = std::string::npos;
    // Reads until the blank line ending the head. Any body after it is cut off below, and a closed
    // or failing socket ends the connection unanswered.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        if (stopping() || head.size() > kMaxHead || std::chrono::steady_clock::now() > deadline)
            return;
        pollfd poll{client, POLLIN, 0};
        if (::poll(&poll, 1, kPollMs) <= 0)
            continue;
        const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            return;
        head.append(buffer.data(), static_cast<size_t>(got));
    }
    head.resize(end + 4);

    Request request;
    request.head = head;
    request.requestLine = head.substr(0, head.find("\r\n"));
    const size_t firstSpace = request.requestLine.find(' ');
    const size_t lastSpace = request.requestLine.rfind(' ');
    // The target lies between the first and last space of the request line; without two distinct
    // spaces it stays empty and so does the keyword.
    if (firstSpace != std::string::npos && lastSpace > firstSpace)
        request.target =
            pathOf(request.requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    request.keyword = keywordOf(request.target);

    Handler handler;
    std::function<void(const Request&)> log;
    int latencyMs = 0;
    size_t width = 3;
    bool overlap = false;
    {
        std::lock_guard lock(m_mutex);
        // The request is recorded and the handler, log and options are copied under one lock, so
        // the rest of the reply is built without holding it.
        m_requests.push_back(request);
        handler = m_handler;
        log = m_log;
        latencyMs = m_options.latencyMs;
        width = m_options.width;
        overlap = m_options.overlap;
    }
    if (log)
        log(request);
    if (latencyMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs));
    // A handler that gives nothing defers to the scripted failures, then the suggestion shape, and
    // finally the results page listing.
    std::optional<Reply> reply = handler ? handler(request) : std::nullopt;
    if (!reply)
        reply = scriptedFailure();
    const LineList related =
        overlap ? OverlapRelatedTo(request.keyword) : RelatedTo(request.keyword, width);
    if (!reply && isSuggestion(request.target)) {
        reply = SuggestionReply(shapeOf(request.target), request.keyword, related);
        if (!reply)
            reply = Reply{404, {{"Content-Type", "text/plain"}}, "no such shape\r\n"};
    }
    if (!reply) {
        reply.emplace();
        reply->headers.push_back({"Content-Type", "text/html; charset=gb2312"});
        reply->body = PageListing(request.keyword, related);
    }

    std::string response =
        "HTTP/1.0 " + std::to_string(reply->status) + " " + reasonOf(reply->status) + "\r\n";
    for (const auto& [name, value] : reply->headers)
        response += name + ": " + value + "\r\n";
    if (!reply->omitLength)
        response += "Content-Length: " + std::to_string(reply->body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (!sendAll(client, response) || !sendAll(client, reply->body))
        return;
    // Trickling sends one "x" per interval past the declared body, until the client goes away or
    // the server stops.
    while (reply->trickleMs > 0 && !stopping()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply->trickleMs));
        if (!sendAll(client, "x"))
            return;
    }
    if (!reply->hang)
        return;
    // Hold the connection silent until the client hangs up or the server stops.
    while (!stopping()) {
        pollfd poll{client, POLLIN, 0};
        // Returns once recv reports the peer closed or failed; any bytes the client sends
        // meanwhile are read and ignored.
        if (::poll(&poll, 1, kPollMs) > 0 && ::recv(client, buffer.data(), buffer.size(), 0) <= 0)
            return;
    }
}

} // namespace lanzhou::standin
