#include "ListFilter.h"

#include "LineWalker.h"

#include <cstdint>
#include <cstring>

namespace lanzhou {

namespace {

bool isUpper(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z';
}

// ASCII letters in lower case, character by character: the second byte of a GBK character may
// look like a capital letter and must stay as it is.
void foldInto(std::string_view text, size_t from, std::string& out) {
    out.assign(text);
    for (size_t i = from; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        if (byte >= 0x80)
            ++i;
        else if (isUpper(byte))
            out[i] = static_cast<char>(byte - 'A' + 'a');
    }
}

// True when some byte of `text` is an ASCII capital, whether or not a character starts there:
// eight bytes at a time, so most lines skip the walk over their characters.
bool anyCapitalByte(std::string_view text) {
    constexpr uint64_t kOnes = ~uint64_t{0} / 255;
    // The top bit of each byte that lies strictly between '@' and '[' (and below 0x80).
    const auto capitals = [](uint64_t x) {
        const uint64_t low = x & (kOnes * 127);
        return ((kOnes * (127 + '[')) - low) & ~x & (low + kOnes * (127 - '@')) & (kOnes * 128);
    };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (capitals(word) != 0)
            return true;
    }
    for (; i < text.size(); ++i)
        if (isUpper(static_cast<unsigned char>(text[i])))
            return true;
    return false;
}

// The first capital letter at a character start, or the size when there is none.
size_t firstCapital(std::string_view text) {
    if (!anyCapitalByte(text))
        return text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80)
            ++i;
        else if (isUpper(byte))
            return i;
    }
    return text.size();
}

std::vector<std::string_view> foldedEntries(const std::vector<Text>& entries,
                                            std::vector<std::string>& storage) {
    storage.resize(entries.size());
    std::vector<std::string_view> views;
    for (size_t i = 0; i < entries.size(); ++i) {
        foldInto(entries[i], 0, storage[i]);
        if (!storage[i].empty())
            views.push_back(storage[i]);
    }
    return views;
}

SeedMatcher makeMatcher(const std::vector<Text>& entries, size_t maxDenseEntries) {
    std::vector<std::string> storage;
    return SeedMatcher(foldedEntries(entries, storage), SeedMatcher::Ends::LatinWordEnds,
                       maxDenseEntries);
}

} // namespace

std::vector<Text> ParseListEntries(std::string_view text) {
    std::vector<Text> entries;
    LineWalker lines(text);
    for (std::string_view line; lines.next(line);) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        const size_t last = line.find_last_not_of(" \t");
        entries.emplace_back(line.substr(first, last + 1 - first));
    }
    return entries;
}

// Lists of thousands of entries make a dense table of many megabytes, which costs more to build
// and misses the cache on nearly every byte; checking each candidate on the trie is cheaper then.
ListMatcher::ListMatcher(const std::vector<Text>& entries, size_t maxDenseEntries)
    : m_matcher(makeMatcher(entries, maxDenseEntries)) {}

bool ListMatcher::matches(std::string_view line) {
    const size_t capital = firstCapital(line);
    if (capital == line.size())
        return m_matcher.matches(line);
    foldInto(line, capital, m_folded);
    return m_matcher.matches(m_folded);
}

ListFilterCounts FilterByLists(std::string_view text, ListMatcher* include, ListMatcher* exclude,
                               const std::function<void(std::string_view)>& write) {
    ListFilterCounts counts;
    // Kept lines that follow each other go out as one piece of the text, CR LFs and all.
    size_t runStart = 0;
    size_t runEnd = 0;
    const auto flush = [&] {
        if (runEnd > runStart)
            write(text.substr(runStart, runEnd - runStart));
    };
    LineWalker lines(text);
    for (std::string_view line; lines.next(line);) {
        ++counts.read;
        const auto start = static_cast<size_t>(line.data() - text.data());
        if ((include != nullptr && !include->matches(line)) ||
            (exclude != nullptr && exclude->matches(line)))
            continue;
        ++counts.kept;
        if (start != runEnd) {
            flush();
            runStart = start;
        }
        runEnd = start + line.size() + 2;
    }
    // The last line may lack its CR LF.
    if (runEnd > text.size()) {
        runEnd = text.size();
        flush();
        write("\r\n");
    } else {
        flush();
    }
    return counts;
}

Text FilterByLists(std::string_view text, ListMatcher* include, ListMatcher* exclude) {
    Text out;
    FilterByLists(text, include, exclude, [&out](std::string_view piece) { out += piece; });
    return out;
}

} // namespace lanzhou
