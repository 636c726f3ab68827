/*
 * Builds query patterns that each carry a "{}" hole for the keyword, either from a built-in list
 * picked by name or from text with one pattern per line, and fills them in. `around` makes the
 * prefix and suffix patterns of the built-in lists, and `findHole` finds holes with GBK-aware
 * stepping for both `HasKeywordHole` and `ApplyModifier`. `ParseModifierPatterns` rejects any line
 * whose pattern has no hole, so every pattern it returns can be passed to `ApplyModifier`.
 */
#include "Modifiers.h"

#include "Gbk.h"
#include "LineWalker.h"
#include "ListFilter.h"

#include <algorithm>

namespace lanzhou {

namespace {

// Each `before` word gives word + separator + "{}" and each `after` word gives "{}" + separator +
// word, the words passing through gbk first: "how" with " " gives "how {}".
std::vector<Text> around(const std::vector<const char*>& before,
                         const std::vector<const char*>& after, std::string_view separator) {
    std::vector<Text> patterns;
    for (const char* word : before)
        patterns.push_back(gbk(word) + Text(separator) + "{}");
    for (const char* word : after)
        patterns.push_back("{}" + Text(separator) + gbk(word));
    return patterns;
}

// Where "{}" starts at a character start, from `from`; npos when nowhere.
size_t findHole(std::string_view pattern, size_t from) {
    for (size_t i = from; i < pattern.size();) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}')
            return i;
        // Steps two bytes on a lead byte, so a trail byte equal to '{' is never taken as the start
        // of a hole; a lead byte in the last position steps one.
        i += isLeadByte(static_cast<unsigned char>(pattern[i])) && i + 1 < pattern.size() ? 2 : 1;
    }
    return std::string_view::npos;
}

} // namespace

const std::vector<std::string>& ModifierListNames() {
    static const std::vector<std::string> names = {"az", "questions", "prepositions", "zh"};
    return names;
}

std::optional<std::vector<Text>> BuiltInModifiers(std::string_view name) {
    if (name == "az") {
        std::vector<Text> patterns;
        // 26 letters and then 10 digits give 36 patterns such as "{} a" and "{} 7".
        for (char c = 'a'; c <= 'z'; ++c)
            patterns.push_back(Text("{} ") + c);
        for (char c = '0'; c <= '9'; ++c)
            patterns.push_back(Text("{} ") + c);
        return patterns;
    }
    if (name == "questions")
        return around(
            {"how", "what", "why", "where", "when", "who", "which", "can", "are", "is", "will"}, {},
            " ");
    if (name == "prepositions")
        return around(
            {}, {"for", "with", "without", "near", "to", "like", "vs", "versus", "or", "and"}, " ");
    if (name == "zh")
        return around({"怎么", "如何", "为什么", "哪里", "哪个", "什么", "谁"},
                      {"多少钱", "价格", "排行", "排名", "推荐", "哪个好", "怎么样", "好不好",
                       "是什么", "有哪些", "区别", "图片", "视频", "教程", "官网", "品牌"},
                      "");
    // An unknown name gives nullopt rather than an empty list.
    return std::nullopt;
}

bool HasKeywordHole(std::string_view pattern) {
    return findHole(pattern, 0) != std::string_view::npos;
}

Text ApplyModifier(std::string_view pattern, std::string_view keyword) {
    Text query;
    query.reserve(pattern.size() + keyword.size());
    for (size_t at = 0;;) {
        const size_t hole = findHole(pattern, at);
        // When hole is npos, hole - at is huge and substr clamps it, copying the rest of the
        // pattern. Tracing "{} vs {}" with "x": the holes at 0 and 5 give "x", then " vs x", then
        // "" at 7, returning "x vs x".
        query += pattern.substr(at, hole - at);
        if (hole == std::string_view::npos)
            return query;
        query += keyword;
        at = hole + 2;
    }
}

std::optional<std::vector<Text>> ParseModifierPatterns(std::string_view text, std::string* error) {
    std::vector<Text> patterns;
    size_t number = 0;
    LineWalker lines(text);
    for (std::string_view line; lines.next(line);) {
        ++number;
        // The same entries a stop-word list would give for this line.
        const std::vector<Text> entry = ParseListEntries(line);
        if (entry.empty())
            continue;
        if (!HasKeywordHole(entry.front())) {
            *error = "line " + std::to_string(number) + " has no {} for the keyword";
            return std::nullopt;
        }
        patterns.push_back(entry.front());
    }
    if (patterns.empty()) {
        *error = "no pattern in it";
        return std::nullopt;
    }
    return patterns;
}

} // namespace lanzhou
