#include "Fetch.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace lanzhou {

namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr long kMaxRedirects = 20;

std::mutex g_settingsMutex;
HttpSettings g_settings;

using Clock = std::chrono::steady_clock;

// One transfer's body and the time its last byte came in.
struct Transfer {
    Bytes body;
    Clock::time_point lastByte;
    std::chrono::milliseconds idleLimit;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->body.append(data, size * count);
    transfer->lastByte = Clock::now();
    return size * count;
}

// Low-speed limits average the rate over a window; this ends a transfer once nothing at all
// has arrived for the idle limit, which a hung server would otherwise hold forever.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return Clock::now() - transfer->lastByte > transfer->idleLimit ? 1 : 0;
}

// The process-wide client: global libcurl state set up once and the fixed header list, read by
// every thread; each request has its own easy handle.
class HttpClient {
public:
    static HttpClient& instance() {
        static HttpClient client;
        return client;
    }

    Bytes get(const std::string& url, const HttpSettings& settings) const;

private:
    HttpClient() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // "Accept" keeps its default place after User-Agent; an empty value removes a header
        // curl would add on its own through a proxy.
        m_headers = curl_slist_append(m_headers, "Accept: */*");
        m_headers = curl_slist_append(m_headers, "Proxy-Connection:");
        m_headers = curl_slist_append(m_headers, "Pragma:");
    }

    curl_slist* m_headers = nullptr;
};

Bytes HttpClient::get(const std::string& url, const HttpSettings& settings) const {
    CURL* handle = curl_easy_init();
    if (handle == nullptr)
        return {};
    Transfer transfer{{}, Clock::now(), std::chrono::milliseconds(settings.idleTimeoutMs)};
    curl_slist* connectTo = nullptr;
    if (!settings.connectTo.empty()) {
        const std::string rule = std::string(kSearchHost) + ":80:" + settings.connectTo;
        connectTo = curl_slist_append(nullptr, rule.c_str());
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo);
    }
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    // Whatever arrived before a failure is the page, like a read that broke off midway.
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    curl_slist_free_all(connectTo);
    return std::move(transfer.body);
}

} // namespace

void setHttpSettings(const HttpSettings& settings) {
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
}

HttpSettings httpSettings() {
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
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

Bytes httpGet(const std::string& target) {
    const std::string url = "http://" + std::string(kSearchHost) + target;
    return HttpClient::instance().get(url, httpSettings());
}

RelatedKeywords fetchRelatedKeywords(const Text& keyword) {
    const std::optional<std::string> target = RequestTarget(keyword);
    if (!target)
        return {};
    return ExtractRelatedKeywords(BytesToText(httpGet(*target)));
}

} // namespace lanzhou
