#include "Duplicates.h"

#include "KeyArena.h"
#include "LineWalker.h"

#include <algorithm>
#include <unordered_set>

namespace lanzhou {

std::vector<uint8_t> OrderBlindKeep(const std::vector<std::string_view>& lines,
                                    WordSplitter& splitter) {
    std::vector<uint8_t> keep(lines.size(), 1);
    std::unordered_set<std::u16string_view> seen;
    seen.reserve(lines.size());
    KeyArena arena;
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
        if (seen.contains(key))
            keep[i] = 0;
        else
            seen.insert(arena.store(key));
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
