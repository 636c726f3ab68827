#include "Duplicates.h"

#include "LineWalker.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace lanzhou {

namespace {

// The keys seen so far, in one buffer, found through a flat open-addressing table: a slot holds
// the top half of a key's hash beside the key's number, so a look-up mostly touches one slot where
// a node-based set would chase three pointers.
class KeySet {
public:
    explicit KeySet(size_t expected)
        : m_slots(std::bit_ceil(std::max<size_t>(expected, 16)), kFree), m_starts{0} {}

    // True when `key` was there already; adds it otherwise.
    bool insert(std::u16string_view key) {
        const uint64_t hash = std::hash<std::u16string_view>()(key);
        const uint64_t tag = hash & ~uint64_t{0xFFFFFFFF};
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const uint64_t entry = m_slots[slot];
            if (entry == kFree) {
                m_slots[slot] = tag | (m_starts.size() - 1);
                m_text.append(key);
                m_starts.push_back(m_text.size());
                if ((m_starts.size() - 1) * 2 > m_slots.size())
                    grow();
                return false;
            }
            if ((entry & ~uint64_t{0xFFFFFFFF}) == tag && stored(entry & 0xFFFFFFFF) == key)
                return true;
        }
    }

private:
    static constexpr uint64_t kFree = ~uint64_t{0};

    std::u16string_view stored(uint64_t index) const {
        return std::u16string_view(m_text).substr(m_starts[index],
                                                  m_starts[index + 1] - m_starts[index]);
    }

    void grow() {
        std::vector<uint64_t> slots(m_slots.size() * 2, kFree);
        const size_t mask = slots.size() - 1;
        for (const uint64_t entry : m_slots) {
            if (entry == kFree)
                continue;
            const uint64_t index = entry & 0xFFFFFFFF;
            size_t slot = std::hash<std::u16string_view>()(stored(index)) & mask;
            while (slots[slot] != kFree)
                slot = (slot + 1) & mask;
            slots[slot] = entry;
        }
        m_slots.swap(slots);
    }

    std::vector<uint64_t> m_slots;
    std::u16string m_text;
    std::vector<size_t> m_starts;
};

} // namespace

std::vector<uint8_t> OrderBlindKeep(const std::vector<std::string_view>& lines,
                                    WordSplitter& splitter) {
    std::vector<uint8_t> keep(lines.size(), 1);
    KeySet seen(lines.size());
    std::vector<std::u16string_view> sorted;
    std::u16string key;
    // From the end: the first sighting of a keyword is its last copy.
    for (size_t i = lines.size(); i-- > 0;) {
        const std::string_view line = lines[i];
        if (line.empty())
            continue;
        const auto& words = splitter.words(line);
        key.clear();
        if (words.empty()) {
            // U+0001 cannot start a word, so these keys never meet the word keys below.
            key += u'\x01';
            for (const char c : line)
                key += static_cast<char16_t>(static_cast<unsigned char>(c));
        } else {
            sorted.assign(words.begin(), words.end());
            std::sort(sorted.begin(), sorted.end());
            for (const std::u16string_view word : sorted) {
                key += word;
                key += u'\0';
            }
        }
        if (seen.insert(key))
            keep[i] = 0;
    }
    return keep;
}

Text RemoveOrderBlindDuplicates(std::string_view text, WordSplitter& splitter) {
    std::vector<std::string_view> lines;
    LineWalker(text).appendAll(lines);
    const std::vector<uint8_t> keep = OrderBlindKeep(lines, splitter);
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (keep[i] == 0)
            continue;
        out += lines[i];
        out += "\r\n";
    }
    return out;
}

} // namespace lanzhou
