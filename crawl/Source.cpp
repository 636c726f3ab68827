/*
 * Builds the crawl's sources and runs one request per keyword through them. RelatedService asks
 * the search host for a results page and extracts its related keywords, while SuggestService
 * requests a suggestions URL and sorts each answer into a failure kind or a keyword list.
 * MakeSource picks the source from what the user gave: "related", a preset name, or "suggest:"
 * followed by a template. A template is checked by templateProblem before FillTemplate fills its
 * market parameters, and a preset gets its market query appended instead. MakeMarket validates the
 * market first, and FailureReason turns any result into a short reason text.
 */
#include "Source.h"

#include "Suggest.h"

#include <curl/curl.h>

#include <cctype>

namespace lanzhou {

namespace {

constexpr std::string_view kRelatedName = "related";
constexpr std::string_view kSuggestPrefix = "suggest:";

// Uses the search host; requestUrl and fetch both derive the target from RequestTarget, so a
// keyword without a target has no URL and fails without any request.
class RelatedService final : public Source {
public:
    const std::string& given() const override { return m_given; }

    std::string requestUrl(const Text& keyword) const override {
        const std::optional<std::string> target = RequestTarget(keyword);
        return target ? "http://" + std::string(kSearchHost) + *target : std::string();
    }

    FetchResult fetch(const Text& keyword, const HttpSettings& http) const override {
        FetchResult result;
        const std::optional<std::string> target = RequestTarget(keyword);
        // No request is made at all here, so status stays 0 and FailureReason reports the keyword
        // as too long.
        if (!target) {
            result.failure = FetchResult::Failure::BadKeyword;
            return result;
        }
        HttpResponse response = searchGet(*target, http);
        // Any status is a page, and a page cut off midway keeps what arrived.
        result.related = ExtractRelatedKeywords(BytesToText(response.body));
        result.status = response.status;
        result.retryAfterSeconds = response.retryAfterSeconds;
        // An incomplete transfer is still a Connection failure, but the keywords extracted from
        // its partial body are kept in the result.
        if (!response.complete) {
            result.failure = FetchResult::Failure::Connection;
            result.error = std::move(response.error);
        }
        return result;
    }

private:
    std::string m_given{kRelatedName};
};

// m_template already holds the market parameters, so at request time only {searchTerms} is
// replaced by the encoded keyword.
class SuggestService final : public Source {
public:
    SuggestService(std::string given, std::string urlTemplate)
        : m_given(std::move(given)), m_template(std::move(urlTemplate)) {}

    const std::string& given() const override { return m_given; }

    std::string requestUrl(const Text& keyword) const override {
        return SuggestionUrl(m_template, keyword);
    }

    FetchResult fetch(const Text& keyword, const HttpSettings& http) const override {
        HttpResponse response =
            httpGet({requestUrl(keyword), HttpProfile::Suggest, kMaxSuggestionBytes}, http);
        FetchResult result;
        result.status = response.status;
        result.retryAfterSeconds = response.retryAfterSeconds;
        // An oversized answer is not treated as a connection failure: it falls through to the
        // blocked and status checks and, if both pass, to BadAnswer because parsing is skipped.
        // For example, a 200 JSON body over the limit gives BadAnswer, while an oversized HTML
        // page gives Blocked.
        if (!response.complete && !response.tooLarge) {
            result.failure = FetchResult::Failure::Connection;
            result.error = std::move(response.error);
        } else if (IsBlockedAnswer(response.contentType, response.body)) {
            // Whatever the status: a throttled client is often shown a page with 200.
            result.failure = FetchResult::Failure::Blocked;
        } else if (response.status != 200) {
            result.failure = FetchResult::Failure::Status;
        } else if (std::optional<Text> keywords =
                       response.tooLarge
                           ? std::nullopt
                           : ParseSuggestions(response.body, response.contentType, keyword)) {
            // The first member set to true marks that an answer was read, as FetchResult's comment
            // on the related keywords requires.
            result.related = {true, std::move(*keywords)};
        } else {
            result.failure = FetchResult::Failure::BadAnswer;
        }
        return result;
    }

private:
    std::string m_given;
    std::string m_template;
};

// The source as given, as it may stand in a one-line message: controls shown as "?".
std::string printable(std::string_view given) {
    std::string out(given);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

// Lists the names a user may give: "related", then every preset in order, then the
// suggest:TEMPLATE form, all joined by ", ".
std::string validNames() {
    std::string names(kRelatedName);
    for (const SourcePreset& preset : SourcePresets())
        names += ", " + std::string(preset.name);
    return names + " or suggest:TEMPLATE (an http or https URL holding {searchTerms})";
}

// The problem with a template, or nothing when it can be requested.
std::optional<std::string> templateProblem(std::string_view urlTemplate) {
    // The checks run from cheapest to dearest, and each returns its own message, so the first rule
    // broken is the one reported.
    if (!startsWithNoCase(urlTemplate, "http://") && !startsWithNoCase(urlTemplate, "https://"))
        return "the template is not an http or https URL";
    if (urlTemplate.find(kSearchTerms) == std::string_view::npos)
        return "the template holds no {searchTerms}";
    for (const char c : urlTemplate) {
        const auto byte = static_cast<unsigned char>(c);
        // Rejecting 0x20 and everything from 0x7F upward refuses spaces, DEL and any UTF-8 byte,
        // so a template must already be percent-encoded.
        if (byte <= 0x20 || byte >= 0x7F)
            return "the template holds a space, a control or a non-ASCII character";
    }
    // Parsed with a sample term as every request will be, so a bad host or port is refused now
    // and not after every keyword has been retried as a connection failure.
    const std::string sample = SuggestionUrl(FillTemplate(urlTemplate, Market{}), "test");
    CURLU* url = curl_url();
    if (url == nullptr)
        return "the template cannot be checked";
    std::optional<std::string> problem;
    const CURLUcode code = curl_url_set(url, CURLUPART_URL, sample.c_str(), 0);
    char* port = nullptr;
    if (code != CURLUE_OK)
        problem = std::string("the template is not a valid URL: ") + curl_url_strerror(code);
    else if (curl_url_get(url, CURLUPART_PORT, &port, 0) == CURLUE_OK && std::string(port) == "0")
        problem = "the template is not a valid URL: port 0";
    // The port buffer and URL handle are freed on every path through the checks, because problem
    // is returned only afterwards.
    curl_free(port);
    curl_url_cleanup(url);
    return problem;
}

// The first part of a language tag: "zh" of "zh-Hans-CN".
std::string primaryLanguage(const std::string& language) {
    // When the tag has no "-", find returns npos and the whole tag is returned: "en" stays "en".
    return language.substr(0, language.find('-'));
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each parameter is added only when its part is known. For example, zh-CN with CN gives
// "&hl=zh-CN&gl=CN", and an empty market gives "".
std::string googleMarket(const Market& market) {
    std::string query;
    if (!market.language.empty())
        query += "&hl=" + market.language;
    if (!market.region.empty())
        query += "&gl=" + market.region;
    return query;
}

// Bing's market is language-REGION; its interface language is the tag as given.
std::string bingMarket(const Market& market) {
    std::string query;
    // mkt needs both parts, so language zh-Hans-CN with region TW gives
    // "&mkt=zh-TW&setlang=zh-Hans-CN", while a language alone gives only setlang.
    if (!market.language.empty() && !market.region.empty())
        query += "&mkt=" + primaryLanguage(market.language) + "-" + market.region;
    if (!market.language.empty())
        query += "&setlang=" + market.language;
    return query;
}

// DuckDuckGo names a region and its language the other way round, in lower case: "cn-zh".
std::string duckduckgoMarket(const Market& market) {
    // kl only exists as a pair, so a market missing either part gives no query, and MakeSource
    // then notes that the market cannot be told.
    if (market.language.empty() || market.region.empty())
        return {};
    return "&kl=" + lower(market.region) + "-" + lower(primaryLanguage(market.language));
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A language tag in its usual case ("zh-hans-cn" is "zh-Hans-CN"), or nothing.
std::optional<std::string> languageTag(std::string_view given) {
    std::string tag;
    size_t partStart = 0;
    // The loop runs to size() inclusive so the last part, which has no separator after it, is
    // closed and checked on the final pass.
    for (size_t i = 0; i <= given.size(); ++i) {
        if (i < given.size() && given[i] != '-' && given[i] != '_')
            continue;
        const std::string_view part = given.substr(partStart, i - partStart);
        // An empty part rejects a leading, trailing or doubled separator such as "zh--CN". The
        // same check rejects empty input, which MakeMarket never passes.
        if (part.empty() || part.size() > 8)
            return std::nullopt;
        std::string fixed;
        for (const char c : part) {
            // The first part must be letters only; later parts may also hold digits, as in a
            // region subtag such as "419".
            if (!isAlpha(c) && !(isDigit(c) && partStart > 0))
                return std::nullopt;
            fixed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Later parts are cased by shape: two letters are upper-cased and four letters are
        // title-cased. For example, "zh_hant_tw" becomes "zh-Hant-TW", and a longer part such as a
        // variant stays lower case.
        if (partStart > 0 && fixed.size() == 2 && isAlpha(fixed[0]))
            for (char& c : fixed)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (partStart > 0 && fixed.size() == 4 && isAlpha(fixed[0]))
            fixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(fixed[0])));
        tag += (partStart > 0 ? "-" : "") + fixed;
        partStart = i + 1;
    }
    return tag;
}

std::string printableValue(std::string_view value) {
    // Clips the echoed value to 40 bytes so an overlong argument keeps the error message on one
    // short line.
    return printable(value.substr(0, 40));
}

} // namespace

// When either value is bad, `error` is written through without a null check, so callers must pass
// a string. An empty language or region is left empty, not refused.
std::optional<Market> MakeMarket(std::string_view language, std::string_view region,
                                 std::string* error) {
    Market market;
    if (!language.empty()) {
        const std::optional<std::string> tag = languageTag(language);
        if (!tag) {
            *error = "bad language \"" + printableValue(language) +
                     "\": give a language tag such as zh-CN, en or zh-Hant-TW";
            return std::nullopt;
        }
        market.language = *tag;
    }
    if (!region.empty()) {
        // Only ASCII letters and digits count, and the region is upper-cased afterwards: "cn"
        // becomes "CN", "419" stays "419".
        const bool letters = region.size() == 2 && isAlpha(region[0]) && isAlpha(region[1]);
        const bool digits =
            region.size() == 3 && isDigit(region[0]) && isDigit(region[1]) && isDigit(region[2]);
        if (!letters && !digits) {
            *error = "bad region \"" + printableValue(region) +
                     "\": give two letters such as CN or US, or three digits such as 419";
            return std::nullopt;
        }
        for (const char c : region)
            market.region += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return market;
}

std::string MarketText(const Market& market) {
    // The slash is always present once either part is given, so language alone reads "en/" and
    // region alone reads "/US".
    return market.empty() ? std::string() : market.language + "/" + market.region;
}

std::string FillTemplate(std::string_view urlTemplate, const Market& market) {
    std::string url;
    while (!urlTemplate.empty()) {
        const size_t open = urlTemplate.find('{');
        // With no "{" left, or a "{" with no "}" after it, the rest of the template is copied
        // verbatim and the walk ends.
        const size_t close =
            open == std::string_view::npos ? open : urlTemplate.find('}', open + 1);
        if (close == std::string_view::npos) {
            url.append(urlTemplate);
            break;
        }
        url.append(urlTemplate.substr(0, open));
        std::string_view name = urlTemplate.substr(open + 1, close - open - 1);
        const std::string_view whole = urlTemplate.substr(open, close - open + 1);
        // The template is consumed up to the closing brace before the name is examined, so each
        // branch below only appends the text that replaces the placeholder.
        urlTemplate.remove_prefix(close + 1);
        const bool optional = name.ends_with('?');
        if (optional)
            name.remove_suffix(1);
        // A required {language} becomes "*" (any language) when unknown, while {language?} becomes
        // empty. {country} is the region either way, which may be empty.
        if (name == "language")
            url += market.language.empty() ? (optional ? "" : "*") : market.language;
        else if (name == "country")
            url += market.region;
        else if (name == "inputEncoding" || name == "outputEncoding")
            url += "UTF-8";
        else if (!optional)
            url.append(whole);
    }
    return url;
}

std::string FailureReason(const FetchResult& result) {
    using Failure = FetchResult::Failure;
    switch (result.failure) {
    case Failure::None:
        // An answer that was retried until none were left failed by its status.
        return result.status != 0 ? "HTTP " + std::to_string(result.status) : std::string();
    case Failure::Connection:
        if (!result.error.empty())
            return result.error;
        // Prefers the HTTP client's own message, then the last status, and only falls back to "no
        // connection" when neither is known.
        return result.status != 0 ? "HTTP " + std::to_string(result.status) : "no connection";
    case Failure::Status:
        return "HTTP " + std::to_string(result.status);
    case Failure::BadAnswer:
        return "not a suggestions answer";
    case Failure::BadKeyword:
        return "keyword too long for a request";
    case Failure::Blocked:
        // A block page served with 200, or a result with no status, reads just "blocked"; any
        // other status is appended to the text.
        return result.status == 200 || result.status == 0
                   ? "blocked"
                   : "blocked, HTTP " + std::to_string(result.status);
    }
    // Reached only for an enum value outside the listed cases.
    return {};
}

const std::vector<SourcePreset>& SourcePresets() {
    // Google answers client=firefox in a legacy charset picked from the language unless asked
    // for UTF-8; baidu answers GBK whatever ie says, which the charset detection reads; the
    // others always answer UTF-8.
    static const std::vector<SourcePreset> presets = {
        {"google",
         "https://suggestqueries.google.com/complete/search?client=firefox&oe=utf-8&ie=utf-8"
         "&q={searchTerms}",
         googleMarket},
        {"bing", "https://www.bing.com/osjson.aspx?query={searchTerms}", bingMarket},
        {"duckduckgo", "https://duckduckgo.com/ac/?q={searchTerms}&type=list", duckduckgoMarket},
        {"baidu", "https://suggestion.baidu.com/su?wd={searchTerms}&action=opensearch&ie=utf-8"},
        {"so360", "https://sug.so.360.cn/suggest?encodein=utf-8&encodeout=utf-8&format=opensearch"
                  "&word={searchTerms}"},
        {"wikipedia-zh", "https://zh.wikipedia.org/w/api.php?action=opensearch&format=json"
                         "&namespace=0&limit=10&search={searchTerms}"},
    };
    return presets;
}

std::shared_ptr<const Source> RelatedSource() {
    // Created once on first call; every caller shares this same const instance.
    static const std::shared_ptr<const Source> source = std::make_shared<RelatedService>();
    return source;
}

std::shared_ptr<const Source> MakeSource(std::string_view given, std::string* error) {
    // Without a market and without a note, the only difference from the full overload is that
    // nothing is filled for a market.
    return MakeSource(given, Market{}, error, nullptr);
}

std::shared_ptr<const Source> MakeSource(std::string_view given, const Market& market,
                                         std::string* error, std::string* note) {
    std::string unused;
    // The note is optional: without one, messages go to a local string and are discarded. Clearing
    // it first keeps it empty when nothing needs saying.
    std::string& said = note != nullptr ? *note : unused;
    said.clear();
    const std::string onlyLabels =
        " the market " + MarketText(market) + " only labels the records and keys the cache";
    if (given == kRelatedName) {
        if (!market.empty())
            said = "related takes no market:" + onlyLabels;
        return RelatedSource();
    }
    for (const SourcePreset& preset : SourcePresets()) {
        // Preset names match exactly and are case-sensitive; "Google" falls through to the
        // unknown-source error.
        if (given != preset.name)
            continue;
        std::string urlTemplate(preset.urlTemplate);
        const std::string query = preset.marketQuery ? preset.marketQuery(market) : "";
        // A market that yields no parameters is noted but not refused. For example, duckduckgo
        // given a language without a region builds a plain source and notes that it cannot be told
        // this market.
        if (!market.empty() && query.empty())
            said = std::string(preset.name) +
                   (preset.marketQuery ? " cannot be told this market:" : " takes no market:") +
                   onlyLabels;
        return std::make_shared<SuggestService>(std::string(given), urlTemplate + query);
    }
    std::string problem;
    if (given.starts_with(kSuggestPrefix)) {
        const std::string_view urlTemplate = given.substr(kSuggestPrefix.size());
        const std::optional<std::string> templateError = templateProblem(urlTemplate);
        if (!templateError) {
            const std::string filled = FillTemplate(urlTemplate, market);
            // Filling with and without the market is compared to detect a template that has no
            // market parameters, in which case the market is noted as only a label.
            if (!market.empty() && filled == FillTemplate(urlTemplate, Market{}))
                said = "the template has no {language} or {country}:" + onlyLabels;
            return std::make_shared<SuggestService>(std::string(given), filled);
        }
        // The template check's message is kept, but validNames is still appended below, so both
        // error paths end the same way.
        problem = "bad source \"" + printable(given) + "\": " + *templateError;
    } else {
        problem = "unknown source \"" + printable(given) + "\"";
    }
    // Unlike MakeMarket, `error` may be null here; the caller then only gets the null source.
    if (error != nullptr)
        *error = problem + "; valid sources: " + validNames();
    return nullptr;
}

} // namespace lanzhou
