/*
 * Groups UTF-8 keywords by word. Each keyword is converted to GBK (via UTF-32) for GroupByWords
 * with the given minimum count, and each group's word is converted back to UTF-8. At most `most`
 * groups are kept, in the order GroupByWords gives them.
 */
#include "KeywordGroups.h"

#include "Gbk.h"
#include "Utf8.h"
#include "WordGroups.h"

namespace lanzhou::report {

std::vector<KeywordGroup> groupKeywords(const std::vector<std::string_view>& keywords, size_t most,
                                        size_t minCount) {
    // The word groups work on GBK; GB18030's four-byte forms keep every character.
    std::vector<std::string> gbkKeywords;
    gbkKeywords.reserve(keywords.size());
    for (const std::string_view keyword : keywords)
        gbkKeywords.push_back(Utf32ToGbk(Utf8ToUtf32(keyword)));
    // One GBK string per keyword, in input order, so member positions refer to the caller's list.
    std::vector<std::string_view> views(gbkKeywords.begin(), gbkKeywords.end());
    GroupOptions options;
    options.minCount = minCount;
    const WordGroups groups = GroupByWords(views, options);
    std::vector<KeywordGroup> out;
    for (size_t g = 0; g < groups.size() && g < most; ++g) {
        const auto members = groups.members(g);
        out.push_back({gbkToUtf8(groups.word(g)), {members.begin(), members.end()}});
    }
    return out;
}

} // namespace lanzhou::report
