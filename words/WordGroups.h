#pragma once

#include "WordSplitter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// What `GroupByWords` leaves out.
struct GroupOptions {
    /// Words with fewer results than this get no group.
    size_t minCount = 1;
    /// Words (GBK or plain ASCII) that get no group, compared after normalisation: stop words.
    std::vector<std::string> excludedWords;
};

/// Keywords grouped by the words they contain, most frequent word first. Members are kept as
/// variable-length gaps between keyword indices, about a byte and a half each, so grouping a
/// million keywords costs a few megabytes beside them.
class WordGroups {
public:
    /// Number of groups.
    size_t size() const { return m_words.size(); }
    /// The word of group `group`, normalised, in GBK.
    const std::string& word(size_t group) const { return m_words[group]; }
    /// Number of keywords that contain the word of group `group`.
    size_t count(size_t group) const { return m_counts[group]; }
    /// Indices of the keywords that contain the word of group `group`, ascending, each once.
    std::vector<uint32_t> members(size_t group) const;
    /// Calls `visit` with each index `members` would give, without making the list.
    void forEachMember(size_t group, const std::function<void(uint32_t)>& visit) const;

private:
    friend WordGroups GroupByWords(size_t, const std::function<std::string_view(size_t)>&,
                                   const GroupOptions&, WordSplitter&);
    std::vector<std::string> m_words;
    std::vector<uint32_t> m_counts;
    std::vector<size_t> m_offsets{0};
    std::vector<uint8_t> m_gaps;
};

/// Groups `count` keywords (GBK, `keyword(i)` giving the i-th, asked twice each) by word: a group
/// per word with every keyword that contains it, most results first, a tie in the order the words
/// first appear. Keywords without words are in no group; no keywords give no groups.
WordGroups GroupByWords(size_t count, const std::function<std::string_view(size_t)>& keyword,
                        const GroupOptions& options, WordSplitter& splitter);

/// `GroupByWords` over a list of GBK keywords, with ICU's segmentation; for example 手机价格,
/// 手机品牌, 电脑价格 give 手机 {0, 1}, 价格 {0, 2}, 品牌 {1}, 电脑 {2}.
WordGroups GroupByWords(const std::vector<std::string_view>& keywords,
                        const GroupOptions& options = {});

} // namespace lanzhou
