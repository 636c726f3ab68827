/*
 * Builds lists of keyword indices per word, stored as varint gaps in one shared byte buffer.
 * GroupByWords reads the keywords twice. The first pass gives word ids in order of first
 * appearance and counts each word's members and encoded bytes. After the groups are ordered and
 * their byte ranges laid out, the second pass writes the gaps into those ranges.
 */
#include "WordGroups.h"

#include "Gbk.h"
#include "KeyArena.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace lanzhou {

namespace {

// Seven bits a byte, the top bit set on every byte but the last.
size_t gapLength(uint32_t gap) {
    // Example: gap 300 needs two bytes, since 300 is at least 0x80 and 300 >> 7 = 2 is below it.
    size_t length = 1;
    for (; gap >= 0x80; gap >>= 7)
        ++length;
    return length;
}

uint8_t* putGap(uint8_t* at, uint32_t gap) {
    // The low seven bits go first, so 300 is written as 0xAC then 0x02; the result points just
    // past the last byte written.
    for (; gap >= 0x80; gap >>= 7)
        *at++ = static_cast<uint8_t>(gap | 0x80);
    *at++ = static_cast<uint8_t>(gap);
    return at;
}

} // namespace

std::vector<uint32_t> WordGroups::members(size_t group) const {
    std::vector<uint32_t> out;
    out.reserve(m_counts[group]);
    forEachMember(group, [&out](uint32_t i) { out.push_back(i); });
    return out;
}

void WordGroups::forEachMember(size_t group, const std::function<void(uint32_t)>& visit) const {
    // m_offsets holds one more entry than there are groups, so entry group + 1 is where this group
    // ends.
    const uint8_t* at = m_gaps.data() + m_offsets[group];
    const uint8_t* const end = m_gaps.data() + m_offsets[group + 1];
    uint32_t index = 0;
    while (at < end) {
        uint32_t gap = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t byte = *at++;
            gap |= uint32_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        // Gaps add up to absolute indices; the first gap is measured from 0, so a keyword at index
        // 0 is stored as gap 0.
        index += gap;
        visit(index);
    }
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
    std::vector<size_t> gapBytes;
    std::vector<uint32_t> lastKeyword;
    for (size_t i = 0; i < count; ++i) {
        for (const std::u16string_view word : splitter.words(keyword(i))) {
            auto found = ids.find(word);
            if (found == ids.end()) {
                // Only a word without an id is checked against the stop words; excluded words
                // never get an id, so each of their occurrences is checked again.
                if (excluded.contains(word))
                    continue;
                const std::u16string_view stored = arena.store(word);
                found = ids.emplace(stored, static_cast<uint32_t>(words.size())).first;
                words.push_back(stored);
                counts.push_back(0);
                gapBytes.push_back(0);
                lastKeyword.push_back(kNone);
            }
            const uint32_t id = found->second;
            // A word repeated within one keyword counts once.
            if (lastKeyword[id] != i) {
                // The first member's gap is from 0.
                const uint32_t previous = lastKeyword[id] == kNone ? 0 : lastKeyword[id];
                gapBytes[id] += gapLength(static_cast<uint32_t>(i) - previous);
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
    std::vector<uint8_t*> fill;
    groups.m_words.reserve(order.size());
    groups.m_counts.reserve(order.size());
    groups.m_offsets.reserve(order.size() + 1);
    for (const uint32_t id : order) {
        groupOf[id] = static_cast<uint32_t>(groups.m_words.size());
        groups.m_words.push_back(wordToGbk(words[id]));
        groups.m_counts.push_back(counts[id]);
        // Each group's byte range starts where the previous one ends and is sized from the first
        // pass's byte count.
        groups.m_offsets.push_back(groups.m_offsets.back() + gapBytes[id]);
        // Resetting lastKeyword lets the second pass produce the same gap sequence the first pass
        // measured.
        lastKeyword[id] = kNone;
    }
    groups.m_gaps.resize(groups.m_offsets.back());
    for (size_t g = 0; g < order.size(); ++g)
        fill.push_back(groups.m_gaps.data() + groups.m_offsets[g]);
    for (size_t i = 0; i < count; ++i) {
        for (const std::u16string_view word : splitter.words(keyword(i))) {
            const auto found = ids.find(word);
            // Words below minCount keep an id but have no group. The ranges only fit when
            // keyword(i) and the splitter give the same words again.
            if (found == ids.end() || groupOf[found->second] == kNone)
                continue;
            const uint32_t id = found->second;
            if (lastKeyword[id] == i)
                continue;
            const uint32_t previous = lastKeyword[id] == kNone ? 0 : lastKeyword[id];
            uint8_t*& at = fill[groupOf[id]];
            at = putGap(at, static_cast<uint32_t>(i) - previous);
            lastKeyword[id] = static_cast<uint32_t>(i);
        }
    }
    return groups;
}

// Uses its own WordSplitter with ICU's segmenter for just this call.
WordGroups GroupByWords(const std::vector<std::string_view>& keywords,
                        const GroupOptions& options) {
    WordSplitter splitter;
    return GroupByWords(
        keywords.size(), [&keywords](size_t i) { return keywords[i]; }, options, splitter);
}

} // namespace lanzhou
