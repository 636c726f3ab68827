#pragma once

#include "Extract.h"
#include "Text.h"

#include <optional>
#include <string>

namespace lanzhou {

/// The one host of the search service every request names.
inline constexpr std::string_view kSearchHost = "www.soso.com";
/// Path and query in front of the keyword.
inline constexpr std::string_view kQueryPath = "/q?pid=s.idx&w=";
/// Longest path with query that is still requested, in bytes.
inline constexpr size_t kMaxRequestTargetLength = 2047;

/// How the HTTP client connects; tests point it at a local server and shorten the limits.
struct HttpSettings {
    /// When not empty, connect to this "host:port" instead of the search host (the Host header
    /// and the URL stay the same).
    std::string connectTo;
    /// Give up when no connection is made within this many milliseconds.
    long connectTimeoutMs = 60'000;
    /// Give up when no byte has arrived for this many milliseconds.
    long idleTimeoutMs = 60'000;
};

/// Replaces the client's settings for the requests that start after the call.
void setHttpSettings(const HttpSettings& settings);

/// The settings requests use now.
HttpSettings httpSettings();

/// The path with query for `keyword`: cut at its first "#", bytes that cannot stand in a request
/// line (controls, DEL, space) percent-encoded, GBK bytes raw; nothing when 2,048 bytes or longer.
std::optional<std::string> RequestTarget(const Text& keyword);

/// GET of `target` on the search host through libcurl (HTTP/1.0, fixed headers, the
/// environment's proxy, redirects followed); the body bytes received, empty on any failure.
Bytes httpGet(const std::string& target);

/// Fetches the result page for `keyword` and extracts its related keywords; a failed request
/// gives `blockFound` false, like a page without the block.
RelatedKeywords fetchRelatedKeywords(const Text& keyword);

} // namespace lanzhou
