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
        Blocked,    // suggest: an HTML page (a CAPTCHA, "unusual traffic") instead of an answer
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
    /// The URL a request for `keyword` asks; empty when the source names none (a fake) or the
    /// keyword cannot be asked.
    virtual std::string requestUrl(const Text& /*keyword*/) const { return {}; }
};

/// The researcher's market: a language tag ("zh-CN") and a region ("CN"), each empty when not
/// given.
struct Market {
    std::string language;
    std::string region;

    bool empty() const { return language.empty() && region.empty(); }
};

/// The market checked and in its usual case (language "zh-cn" is "zh-CN", region "cn" is "CN";
/// "_" in a tag is "-"), or nothing with `error` set to one line: a language is a tag of letters
/// and digits in parts of 1 to 8 joined by "-", a region two letters or three digits.
std::optional<Market> MakeMarket(std::string_view language, std::string_view region,
                                 std::string* error);

/// The market as one text for records and cache keys: "zh-CN/CN", "en/", "/US"; empty for none.
std::string MarketText(const Market& market);

/// A preset: a short name for a service's public suggestions template.
struct SourcePreset {
    std::string_view name;
    std::string_view urlTemplate;
    /// The query parameters that set the service's market ("&hl=zh-CN&gl=CN"), added at the end
    /// of the URL; null when the service has none.
    std::string (*marketQuery)(const Market&) = nullptr;
};

/// The presets in the order they are listed to the user.
const std::vector<SourcePreset>& SourcePresets();

/// The source named by `given` ("related", a preset name, or "suggest:TEMPLATE"), or null with
/// `error` set to one line naming the problem and listing the valid names.
std::shared_ptr<const Source> MakeSource(std::string_view given, std::string* error);

/// Like the above, asking in `market`: it fills a template's OpenSearch parameters ({language},
/// {country}; an optional {name?} left empty when not known) and a preset's own parameters.
/// `note` is set to one line when the source cannot be told the market, and left empty otherwise.
std::shared_ptr<const Source> MakeSource(std::string_view given, const Market& market,
                                         std::string* error, std::string* note);

/// `urlTemplate` with its OpenSearch parameters other than {searchTerms} filled for `market`:
/// {language} (or "*", any language, when not given), {country}, {inputEncoding} and
/// {outputEncoding} ("UTF-8"), and every other optional {name?} empty.
std::string FillTemplate(std::string_view urlTemplate, const Market& market);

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
