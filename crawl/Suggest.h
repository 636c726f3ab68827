#pragma once

#include "Text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lanzhou {

/// Longest suggestions answer that is read, in bytes; a longer one is not an answer.
inline constexpr size_t kMaxSuggestionBytes = 1 << 20;

/// The placeholder a suggestions template holds for the query.
inline constexpr std::string_view kSearchTerms = "{searchTerms}";

/// `keyword` (GBK) as UTF-8, percent-encoded: unreserved characters stay, every other byte is
/// "%XX" with upper-case hex; bytes that are not GBK become U+FFFD.
std::string PercentEncodeKeyword(const Text& keyword);

/// `urlTemplate` with every "{searchTerms}" replaced by the encoded `keyword`.
std::string SuggestionUrl(std::string_view urlTemplate, const Text& keyword);

/// True when an answer to a suggestion request is a web page, as a service shows a client it
/// throttles (a CAPTCHA, "unusual traffic"): a Content-Type of text/html or XHTML, or a body
/// whose first character other than white space or a byte-order mark is "<".
bool IsBlockedAnswer(std::string_view contentType, std::string_view body);

/// The completions of a suggestions answer for `query`, in order, each as GBK followed by CR LF:
/// the body decoded by `contentType`'s charset, the JSON array from its first "[", member 2's
/// strings with control characters removed, empty ones and ones equal to `query` dropped.
/// Nothing when the body is over the size limit or not such an array.
std::optional<Text> ParseSuggestions(std::string_view body, std::string_view contentType,
                                     const Text& query);

} // namespace lanzhou
