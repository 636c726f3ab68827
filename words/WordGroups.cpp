#include "WordGroups.h"

#include "Gbk.h"
#include "KeyArena.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace lanzhou {

std::span<const uint32_t> WordGroups::members(size_t group) const {
    return std::span<const uint32_t>(m_members).subspan(m_offsets[group],
                                                        m_offsets[group + 1] - m_offsets[group]);
}

WordGroups GroupByWords(size_t count, const std::function<std::string_view(size_t)>& keyword,
                        const GroupOptions& options, WordSplitter& splitter) {
    constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    KeyArena arena;
    std::unordered_set<std::u16string_view> excluded;
    for (const std::string& word : options.excludedWords)
        excluded.insert(arena.store(splitter.normalize(GbkToUtf16(word))));

    // Two passes over the keywords instead of keeping every keyword's words between them: the
    // second segmentation costs time, keeping them would cost several times the input's memory.
    std::unordered_map<std::u16string_view, uint32_t> ids;
    std::vector<std::u16string_view> words;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> lastKeyword;
    for (size_t i = 0; i < count; ++i) {
        for (const std::u16string_view word : splitter.words(keyword(i))) {
            auto found = ids.find(word);
            if (found == ids.end()) {
                if (excluded.contains(word))
                    continue;
                const std::u16string_view stored = arena.store(word);
                found = ids.emplace(stored, static_cast<uint32_t>(words.size())).first;
                words.push_back(stored);
                counts.push_back(0);
                lastKeyword.push_back(kNone);
            }
            const uint32_t id = found->second;
            if (lastKeyword[id] != i) {
                lastKeyword[id] = static_cast<uint32_t>(i);
                ++counts[id];
            }
        }
    }

    // Ids are given in order of first appearance, which breaks ties.
    std::vector<uint32_t> order;
    for (uint32_t id = 0; id < words.size(); ++id)
        if (counts[id] >= std::max<size_t>(options.minCount, 1))
            order.push_back(id);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return counts[a] > counts[b]; });

    WordGroups groups;
    std::vector<uint32_t> groupOf(words.size(), kNone);
    std::vector<uint32_t> fill;
    groups.m_words.reserve(order.size());
    groups.m_offsets.reserve(order.size() + 1);
    for (const uint32_t id : order) {
        groupOf[id] = static_cast<uint32_t>(groups.m_words.size());
        groups.m_words.push_back(wordToGbk(words[id]));
        fill.push_back(groups.m_offsets.back());
        groups.m_offsets.push_back(groups.m_offsets.back() + counts[id]);
        lastKeyword[id] = kNone;
    }
    groups.m_members.resize(groups.m_offsets.back());
    for (size_t i = 0; i < count; ++i) {
        for (const std::u16string_view word : splitter.words(keyword(i))) {
            const auto found = ids.find(word);
            if (found == ids.end() || groupOf[found->second] == kNone)
                continue;
            const uint32_t id = found->second;
            if (lastKeyword[id] == i)
                continue;
            lastKeyword[id] = static_cast<uint32_t>(i);
            groups.m_members[fill[groupOf[id]]++] = static_cast<uint32_t>(i);
        }
    }
    return groups;
}

WordGroups GroupByWords(const std::vector<std::string_view>& keywords,
                        const GroupOptions& options) {
    WordSplitter splitter;
    return GroupByWords(
        keywords.size(), [&keywords](size_t i) { return keywords[i]; }, options, splitter);
}

} // namespace lanzhou
