#include "Extract.h"

#include "Gbk.h"

#include <boost/regex.hpp>

#include <cstring>

namespace lanzhou {

namespace {

const Text& blockStart() {
    static const Text text = gbk("相关搜索：");
    return text;
}

constexpr std::string_view kBlockEnd = "</table></div>";
constexpr std::string_view kCallMarker = "encodeURIComponent('";
constexpr std::string_view kMarkerReplacement = "-";
constexpr int32_t kReplacementLimit = 30;

// The block pattern is "相关搜索：(.*?)</table></div>". It only ever runs over a window that
// holds exactly one "</table></div>" after the start, at the window's end, where the greedy form
// gives the same match without Boost's byte-by-byte lazy expansion.
const boost::regex& blockPattern() {
    static const boost::regex pattern(gbk("相关搜索：(.*)</table></div>"), boost::regex::perl);
    return pattern;
}

const boost::regex& keywordPattern() {
    static const boost::regex pattern("-(.*?)'", boost::regex::perl);
    return pattern;
}

// Position of the first `needle` at or after `from`, or npos.
size_t findBytes(std::string_view haystack, std::string_view needle, size_t from) {
    if (from > haystack.size())
        return std::string_view::npos;
    const void* hit =
        memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return hit == nullptr ? std::string_view::npos
                          : static_cast<const char*>(hit) - haystack.data();
}

} // namespace

RelatedKeywords ExtractRelatedKeywords(std::string_view page) {
    // The lazy patterns go quadratic (and Boost gives up) when a start literal has no end
    // literal after it, so each search runs only over a window that ends where the literals say
    // its match must end. The first start literal with an end literal after it is exactly where
    // the leftmost match begins.
    const size_t start = findBytes(page, blockStart(), 0);
    if (start == std::string_view::npos)
        return {};
    const size_t end = findBytes(page, kBlockEnd, start + blockStart().size());
    if (end == std::string_view::npos)
        return {};

    boost::cmatch blockMatch;
    if (!boost::regex_search(page.data() + start, page.data() + end + kBlockEnd.size(), blockMatch,
                             blockPattern()))
        return {};

    RelatedKeywords result;
    result.blockFound = true;
    // Every keyword ends at a "'", and so does every call marker; nothing after the block's
    // last "'" can change the keywords, so the rewrite stops there.
    const std::string_view block(blockMatch[1].first, blockMatch[1].length());
    const void* lastQuote = memrchr(block.data(), '\'', block.size());
    if (lastQuote == nullptr)
        return result;
    const Text rewritten =
        ReplaceText(block.substr(0, static_cast<const char*>(lastQuote) - block.data() + 1),
                    kCallMarker, kMarkerReplacement, 1, kReplacementLimit);

    // Every "-" before the last "'" has a "'" after it, so no attempt runs past the text.
    const void* lastRewrittenQuote = memrchr(rewritten.data(), '\'', rewritten.size());
    if (lastRewrittenQuote == nullptr)
        return result;
    const char* keywordsEnd = static_cast<const char*>(lastRewrittenQuote) + 1;
    boost::cregex_iterator it(rewritten.data(), keywordsEnd, keywordPattern());
    for (; it != boost::cregex_iterator(); ++it) {
        result.keywords.append((*it)[1].first, (*it)[1].second);
        result.keywords += "\r\n";
    }
    return result;
}

} // namespace lanzhou
