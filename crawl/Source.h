#pragma once

#include "Extract.h"
#include "Fetch.h"
#include "Text.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// How one request for a keyword ended.
struct FetchResult {
    /// Why the request failed, if it did.
    enum class Failure {
        None,       // an answer was read (for `related`: any status, the page is extracted)
        Connection, // no connection, time-out, transfer broken off, too many redirects
        Status,     // an HTTP status the source does not accept (suggest: anything but 200)
        BadAnswer,  // suggest: not a suggestions array, or over 1 MB
        BadKeyword, // the keyword cannot be put in a request (e.g. too long)
    };
    /// `blockFound` is false unless an answer was read; for `related` a transfer that broke off
    /// still has what arrived extracted, as the window's crawl always did.
    RelatedKeywords related;
    Failure failure = Failure::None;
    /// HTTP status of the last response, 0 when none.
    long status = 0;
    /// From a Retry-After header: the seconds form, or an HTTP-date as seconds from now.
    std::optional<long> retryAfterSeconds;
    /// The HTTP client's one-line reason for a connection failure, empty otherwise.
    std::string error;
};

/// Why a crawl gave up on `result`, in a few words that are the same for the same cause
/// ("HTTP 429", "Timeout was reached", "not a suggestions answer"); empty for an answer without
/// a status.
std::string FailureReason(const FetchResult& result);

/// Turns a keyword into a request and the answer into related keywords.
class Source {
public:
    virtual ~Source() = default;
    /// The source exactly as the user gave it ("related", "google", "suggest:http://...").
    virtual const std::string& given() const = 0;
    /// One request for `keyword` (GBK) with `http`'s settings; thread-safe, never throws.
    virtual FetchResult fetch(const Text& keyword, const HttpSettings& http) const = 0;
};

/// A preset: a short name for a service's public suggestions template.
struct SourcePreset {
    std::string_view name;
    std::string_view urlTemplate;
};

/// The presets in the order they are listed to the user.
const std::vector<SourcePreset>& SourcePresets();

/// The source named by `given` ("related", a preset name, or "suggest:TEMPLATE"), or null with
/// `error` set to one line naming the problem and listing the valid names.
std::shared_ptr<const Source> MakeSource(std::string_view given, std::string* error);

/// The original search service; one shared instance.
std::shared_ptr<const Source> RelatedSource();

/// Everything a crawl takes from outside, handed to it instead of process-wide seams.
struct CrawlContext {
    /// The original service when null.
    std::shared_ptr<const Source> source;
    /// Sleeps for real when empty.
    std::function<void(int milliseconds)> sleep;
    HttpSettings http;
};

} // namespace lanzhou
