#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::report {

/// One word group: a word and the keywords that contain it.
struct KeywordGroup {
    /// The word, normalised as the word groups compare words, in UTF-8.
    std::string word;
    /// Positions of its keywords in the list grouped, ascending.
    std::vector<uint32_t> members;
};

/// How many groups the report and workbooks show at most, and the fewest keywords of one: a
/// word in one keyword only groups nothing.
inline constexpr size_t kMostGroups = 500;
inline constexpr size_t kLeastGroupSize = 2;

/// Groups UTF-8 `keywords` by the words they contain (ICU segmentation), most frequent word
/// first: at most `most` groups, each of at least `minCount` keywords. None for no keywords.
std::vector<KeywordGroup> groupKeywords(const std::vector<std::string_view>& keywords, size_t most,
                                        size_t minCount);

} // namespace lanzhou::report
