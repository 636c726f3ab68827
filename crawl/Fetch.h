#pragma once

#include "Extract.h"
#include "Text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lanzhou {

/// The one host of the search service every request names.
inline constexpr std::string_view kSearchHost = "www.soso.com";
/// Path and query in front of the keyword.
inline constexpr std::string_view kQueryPath = "/q?pid=s.idx&w=";
/// Longest path with query that is still requested, in bytes.
inline constexpr size_t kMaxRequestTargetLength = 2047;
/// Longest result page that is read, in bytes: far above any real page, it bounds memory when a
/// server never ends its answer.
inline constexpr size_t kMaxPageBytes = 8 << 20;

/// How the HTTP client connects; tests point it at a local server and shorten the limits.
struct HttpSettings {
    /// When not empty, connect to this "host:port" instead of the search host (the Host header
    /// and the URL stay the same); requests to other hosts are not affected.
    std::string connectTo;
    /// Give up when no connection is made within this many milliseconds.
    long connectTimeoutMs = 60'000;
    /// Give up when no byte has arrived for this many milliseconds.
    long idleTimeoutMs = 60'000;
    /// Give up when the whole request, redirects included, takes longer than this; a server
    /// that trickles a byte now and then would otherwise hold a keyword for ever.
    long totalTimeoutMs = 300'000;
};

/// Which fixed set of request settings a GET uses.
enum class HttpProfile {
    /// The original service's: HTTP/1.0, an old browser's User-Agent, "Accept: */*".
    Related,
    /// A suggestion service's: the program's own User-Agent and a JSON Accept header.
    Suggest,
};

/// One GET to make.
struct HttpRequest {
    std::string url;
    HttpProfile profile = HttpProfile::Related;
    /// When not 0, a body longer than this ends the transfer with `HttpResponse::tooLarge`.
    size_t maxBodyBytes = 0;
};

/// What one GET brought back; the fields describe the last response when redirects were
/// followed.
struct HttpResponse {
    /// Every body byte received, also when the transfer broke off.
    Bytes body;
    /// The HTTP status, 0 when no response arrived.
    long status = 0;
    /// The Content-Type header's value, empty when there was none.
    std::string contentType;
    /// A Retry-After header in seconds from now (an HTTP-date converted), when there was one.
    std::optional<long> retryAfterSeconds;
    /// True when the transfer ended normally; false on no connection, time-out, a transfer
    /// broken off, too many redirects or a body over the limit.
    bool complete = false;
    /// True when the body went over `HttpRequest::maxBodyBytes`.
    bool tooLarge = false;
    /// The client's one-line reason when not complete, short and the same for the same cause
    /// ("Timeout was reached", "the answer is over 8 MB").
    std::string error;
};

/// True when `text` starts with `prefix`, ASCII letters of `text` compared in lower case
/// (`prefix` is given in lower case).
bool startsWithNoCase(std::string_view text, std::string_view prefix);

/// The path with query for `keyword`: cut at its first "#", bytes that cannot stand in a request
/// line (controls, DEL, space) percent-encoded, GBK bytes raw; nothing when 2,048 bytes or longer.
std::optional<std::string> RequestTarget(const Text& keyword);

/// Makes `request` through libcurl with `settings` (the environment's proxy, redirects
/// followed); thread-safe, never throws.
HttpResponse httpGet(const HttpRequest& request, const HttpSettings& settings);

/// GET of `target` on the search host with the original service's request settings.
HttpResponse searchGet(const std::string& target, const HttpSettings& settings);

/// Fetches the result page for `keyword` and extracts its related keywords; a failed request
/// gives `blockFound` false, like a page without the block.
RelatedKeywords fetchRelatedKeywords(const Text& keyword, const HttpSettings& settings = {});

} // namespace lanzhou
