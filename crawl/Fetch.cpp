#include "Fetch.h"

#include "Source.h"
#include "Version.h"

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <string_view>

namespace lanzhou {

namespace {

constexpr char kRelatedUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr long kMaxRedirects = 20;

using Clock = std::chrono::steady_clock;

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Seconds form or an HTTP-date; nothing when the value is neither.
std::optional<long> retryAfterOf(std::string_view value) {
    if (value.empty())
        return std::nullopt;
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        long seconds = 0;
        for (const char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds > 365L * 24 * 3600)
                return 365L * 24 * 3600;
        }
        return seconds;
    }
    const std::string date(value);
    const time_t when = curl_getdate(date.c_str(), nullptr);
    if (when < 0)
        return std::nullopt;
    const time_t now = std::time(nullptr);
    return when > now ? static_cast<long>(when - now) : 0L;
}

// One transfer's body, the last response's headers and the time its last byte came in.
struct Transfer {
    HttpResponse response;
    size_t maxBody = 0;
    Clock::time_point lastByte;
    std::chrono::milliseconds idleLimit;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    transfer->lastByte = Clock::now();
    if (transfer->maxBody != 0 && transfer->response.body.size() + bytes > transfer->maxBody) {
        transfer->response.tooLarge = true;
        return 0;
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    transfer->lastByte = Clock::now();
    HttpResponse& response = transfer->response;
    // Each status line starts a new response (a redirect, a proxy's tunnel answer).
    if (startsWithNoCase(line, "http/")) {
        response.contentType.clear();
        response.retryAfterSeconds.reset();
    } else if (startsWithNoCase(line, "content-type:")) {
        response.contentType = trimmed(line.substr(13));
    } else if (startsWithNoCase(line, "retry-after:")) {
        response.retryAfterSeconds = retryAfterOf(trimmed(line.substr(12)));
    }
    return size * count;
}

// Low-speed limits average the rate over a window; this ends a transfer once nothing at all
// has arrived for the idle limit, which a hung server would otherwise hold forever.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return Clock::now() - transfer->lastByte > transfer->idleLimit ? 1 : 0;
}

// The process-wide client: global libcurl state set up once and the fixed header lists, read by
// every thread; each request has its own easy handle.
class HttpClient {
public:
    static HttpClient& instance() {
        static HttpClient client;
        return client;
    }

    HttpResponse get(const HttpRequest& request, const HttpSettings& settings) const;

private:
    HttpClient() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // "Accept" keeps its default place after User-Agent; an empty value removes a header
        // curl would add on its own through a proxy.
        m_relatedHeaders = curl_slist_append(m_relatedHeaders, "Accept: */*");
        m_relatedHeaders = curl_slist_append(m_relatedHeaders, "Proxy-Connection:");
        m_relatedHeaders = curl_slist_append(m_relatedHeaders, "Pragma:");
        m_suggestHeaders = curl_slist_append(
            m_suggestHeaders, "Accept: application/x-suggestions+json, application/json");
        m_suggestHeaders = curl_slist_append(m_suggestHeaders, "Proxy-Connection:");
    }

    // Some services (Wikipedia among them) refuse clients that do not say who they are.
    const std::string m_suggestUserAgent =
        std::string("lanzhou/") + kVersion + " (keyword research tool)";

    curl_slist* m_relatedHeaders = nullptr;
    curl_slist* m_suggestHeaders = nullptr;
};

HttpResponse HttpClient::get(const HttpRequest& request, const HttpSettings& settings) const {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        HttpResponse failed;
        failed.error = "cannot start a transfer";
        return failed;
    }
    Transfer transfer{
        {}, request.maxBodyBytes, Clock::now(), std::chrono::milliseconds(settings.idleTimeoutMs)};
    curl_slist* connectTo = nullptr;
    if (!settings.connectTo.empty()) {
        const std::string rule = std::string(kSearchHost) + ":80:" + settings.connectTo;
        connectTo = curl_slist_append(nullptr, rule.c_str());
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo);
    }
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    if (request.profile == HttpProfile::Related) {
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, kRelatedUserAgent);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_relatedHeaders);
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, m_suggestUserAgent.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_suggestHeaders);
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    }
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    // Whatever arrived before a failure is kept, like a read that broke off midway.
    const CURLcode code = curl_easy_perform(handle);
    HttpResponse response = std::move(transfer.response);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.complete = code == CURLE_OK;
    // The short text names the cause alike for every request, so failures can be counted by it;
    // an idle stop is a time-out as well.
    if (response.tooLarge)
        response.error = "the answer is over " + std::to_string(request.maxBodyBytes >> 20) + " MB";
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        response.error = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
    else if (!response.complete)
        response.error = curl_easy_strerror(code);
    curl_easy_cleanup(handle);
    curl_slist_free_all(connectTo);
    return response;
}

} // namespace

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        if (a != prefix[i])
            return false;
    }
    return true;
}

std::optional<std::string> RequestTarget(const Text& keyword) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string target(kQueryPath);
    for (const char c : keyword) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '#')
            break;
        // A raw control byte or space would end the request line early or smuggle in a header.
        if (byte <= 0x20 || byte == 0x7F) {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0x0F];
        } else {
            target += c;
        }
        if (target.size() > kMaxRequestTargetLength)
            return std::nullopt;
    }
    return target;
}

HttpResponse httpGet(const HttpRequest& request, const HttpSettings& settings) {
    return HttpClient::instance().get(request, settings);
}

HttpResponse searchGet(const std::string& target, const HttpSettings& settings) {
    return httpGet(
        {"http://" + std::string(kSearchHost) + target, HttpProfile::Related, kMaxPageBytes},
        settings);
}

RelatedKeywords fetchRelatedKeywords(const Text& keyword, const HttpSettings& settings) {
    return RelatedSource()->fetch(keyword, settings).related;
}

} // namespace lanzhou
