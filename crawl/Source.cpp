#include "Source.h"

#include "Suggest.h"

#include <curl/curl.h>

namespace lanzhou {

namespace {

constexpr std::string_view kRelatedName = "related";
constexpr std::string_view kSuggestPrefix = "suggest:";

class RelatedService final : public Source {
public:
    const std::string& given() const override { return m_given; }

    FetchResult fetch(const Text& keyword, const HttpSettings& http) const override {
        FetchResult result;
        const std::optional<std::string> target = RequestTarget(keyword);
        if (!target) {
            result.failure = FetchResult::Failure::BadKeyword;
            return result;
        }
        HttpResponse response = searchGet(*target, http);
        // Any status is a page, and a page cut off midway keeps what arrived.
        result.related = ExtractRelatedKeywords(BytesToText(response.body));
        result.status = response.status;
        result.retryAfterSeconds = response.retryAfterSeconds;
        if (!response.complete) {
            result.failure = FetchResult::Failure::Connection;
            result.error = std::move(response.error);
        }
        return result;
    }

private:
    std::string m_given{kRelatedName};
};

class SuggestService final : public Source {
public:
    SuggestService(std::string given, std::string urlTemplate)
        : m_given(std::move(given)), m_template(std::move(urlTemplate)) {}

    const std::string& given() const override { return m_given; }

    FetchResult fetch(const Text& keyword, const HttpSettings& http) const override {
        HttpResponse response = httpGet(
            {SuggestionUrl(m_template, keyword), HttpProfile::Suggest, kMaxSuggestionBytes}, http);
        FetchResult result;
        result.status = response.status;
        result.retryAfterSeconds = response.retryAfterSeconds;
        if (!response.complete && !response.tooLarge) {
            result.failure = FetchResult::Failure::Connection;
            result.error = std::move(response.error);
        } else if (response.status != 200) {
            result.failure = FetchResult::Failure::Status;
        } else if (std::optional<Text> keywords =
                       response.tooLarge
                           ? std::nullopt
                           : ParseSuggestions(response.body, response.contentType, keyword)) {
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

std::string validNames() {
    std::string names(kRelatedName);
    for (const SourcePreset& preset : SourcePresets())
        names += ", " + std::string(preset.name);
    return names + " or suggest:TEMPLATE (an http or https URL holding {searchTerms})";
}

// The problem with a template, or nothing when it can be requested.
std::optional<std::string> templateProblem(std::string_view urlTemplate) {
    if (!startsWithNoCase(urlTemplate, "http://") && !startsWithNoCase(urlTemplate, "https://"))
        return "the template is not an http or https URL";
    if (urlTemplate.find(kSearchTerms) == std::string_view::npos)
        return "the template holds no {searchTerms}";
    for (const char c : urlTemplate) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return "the template holds a space, a control or a non-ASCII character";
    }
    // Parsed with a sample term as every request will be, so a bad host or port is refused now
    // and not after every keyword has been retried as a connection failure.
    const std::string sample = SuggestionUrl(urlTemplate, "test");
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
    curl_free(port);
    curl_url_cleanup(url);
    return problem;
}

} // namespace

std::string FailureReason(const FetchResult& result) {
    using Failure = FetchResult::Failure;
    switch (result.failure) {
    case Failure::None:
        // An answer that was retried until none were left failed by its status.
        return result.status != 0 ? "HTTP " + std::to_string(result.status) : std::string();
    case Failure::Connection:
        if (!result.error.empty())
            return result.error;
        return result.status != 0 ? "HTTP " + std::to_string(result.status) : "no connection";
    case Failure::Status:
        return "HTTP " + std::to_string(result.status);
    case Failure::BadAnswer:
        return "not a suggestions answer";
    case Failure::BadKeyword:
        return "keyword too long for a request";
    }
    return {};
}

const std::vector<SourcePreset>& SourcePresets() {
    static const std::vector<SourcePreset> presets = {
        {"google",
         "https://suggestqueries.google.com/complete/search?client=firefox&q={searchTerms}"},
        {"bing", "https://www.bing.com/osjson.aspx?query={searchTerms}"},
        {"duckduckgo", "https://duckduckgo.com/ac/?q={searchTerms}&type=list"},
        {"baidu", "https://suggestion.baidu.com/su?wd={searchTerms}&action=opensearch&ie=utf-8"},
        {"so360", "https://sug.so.360.cn/suggest?encodein=utf-8&encodeout=utf-8&format=opensearch"
                  "&word={searchTerms}"},
        {"wikipedia-zh", "https://zh.wikipedia.org/w/api.php?action=opensearch&format=json"
                         "&namespace=0&limit=10&search={searchTerms}"},
    };
    return presets;
}

std::shared_ptr<const Source> RelatedSource() {
    static const std::shared_ptr<const Source> source = std::make_shared<RelatedService>();
    return source;
}

std::shared_ptr<const Source> MakeSource(std::string_view given, std::string* error) {
    if (given == kRelatedName)
        return RelatedSource();
    for (const SourcePreset& preset : SourcePresets())
        if (given == preset.name)
            return std::make_shared<SuggestService>(std::string(given),
                                                    std::string(preset.urlTemplate));
    std::string problem;
    if (given.starts_with(kSuggestPrefix)) {
        const std::string_view urlTemplate = given.substr(kSuggestPrefix.size());
        const std::optional<std::string> templateError = templateProblem(urlTemplate);
        if (!templateError)
            return std::make_shared<SuggestService>(std::string(given), std::string(urlTemplate));
        problem = "bad source \"" + printable(given) + "\": " + *templateError;
    } else {
        problem = "unknown source \"" + printable(given) + "\"";
    }
    if (error != nullptr)
        *error = problem + "; valid sources: " + validNames();
    return nullptr;
}

} // namespace lanzhou
