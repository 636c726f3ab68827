#include "LineIndexedText.h"

#include <algorithm>
#include <cstring>

namespace lanzhou {

namespace {

size_t lowestBit(size_t i) {
    return i & (~i + 1);
}

// Calls `line(length)` for each line of `bytes` but the last, whose length it returns; every
// CR LF ends a line.
template <typename Line> size_t cutLines(std::string_view bytes, Line&& line) {
    size_t start = 0;
    size_t from = 0;
    while (from < bytes.size()) {
        const void* found = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
        if (found == nullptr)
            break;
        const size_t lf = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
        from = lf + 1;
        if (lf == 0 || bytes[lf - 1] != '\r')
            continue;
        line(from - start);
        start = from;
    }
    return bytes.size() - start;
}

} // namespace

void LineIndexedText::assign(Text text) {
    m_text = std::move(text);
    m_lengths.clear();
    // Lines of an editor's text stay far below 4 GiB; so does a length here.
    const size_t last =
        cutLines(m_text, [this](size_t length) { m_lengths.push_back(uint32_t(length)); });
    m_lengths.push_back(static_cast<uint32_t>(last));
    m_lengths.shrink_to_fit();
    rebuildTree(0);
}

void LineIndexedText::append(std::string_view bytes) {
    if (bytes.empty())
        return;
    const bool joinsLineBreak =
        m_lengths.back() > 0 && m_text.back() == '\r' && bytes.front() == '\n';
    m_text.append(bytes);
    std::string_view rest = bytes;
    if (joinsLineBreak) {
        addToLine(m_lengths.size() - 1, 1);
        pushLine(0);
        rest.remove_prefix(1);
    }
    const size_t last = cutLines(rest, [this](size_t length) {
        addToLine(m_lengths.size() - 1, static_cast<int64_t>(length));
        pushLine(0);
    });
    addToLine(m_lengths.size() - 1, static_cast<int64_t>(last));
}

bool LineIndexedText::replaceLines(size_t first, size_t count, std::string_view bytes,
                                   const std::vector<uint32_t>& lengths) {
    if (first > m_lengths.size() || count > m_lengths.size() - first)
        return false;
    uint64_t total = 0;
    for (const uint32_t length : lengths)
        total += length;
    if (total != bytes.size() || m_lengths.size() - count + lengths.size() == 0)
        return false;
    const size_t start = lineOffset(first);
    const size_t oldSize = lineOffset(first + count) - start;
    const bool changed = std::string_view(m_text).substr(start, oldSize) != bytes;
    if (count == lengths.size()) {
        for (size_t i = 0; i < count; ++i)
            addToLine(first + i, int64_t(lengths[i]) - int64_t(m_lengths[first + i]));
    } else {
        const auto at = m_lengths.begin() + static_cast<std::ptrdiff_t>(first);
        if (count > lengths.size()) {
            const auto dropped = static_cast<std::ptrdiff_t>(count - lengths.size());
            std::copy(lengths.begin(), lengths.end(), at);
            m_lengths.erase(at + static_cast<std::ptrdiff_t>(lengths.size()),
                            at + static_cast<std::ptrdiff_t>(lengths.size()) + dropped);
        } else {
            std::copy(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(count), at);
            m_lengths.insert(at + static_cast<std::ptrdiff_t>(count),
                             lengths.begin() + static_cast<std::ptrdiff_t>(count), lengths.end());
        }
        rebuildTree(first);
    }
    if (changed)
        m_text.replace(start, oldSize, bytes);
    return changed;
}

size_t LineIndexedText::lineOffset(size_t line) const {
    uint64_t sum = 0;
    for (size_t i = line; i > 0; i -= lowestBit(i))
        sum += m_tree[i];
    return static_cast<size_t>(sum);
}

void LineIndexedText::rebuildTree(size_t firstLine) {
    // The linear build, from the first changed line on: nodes up to `firstLine` cover only
    // lines before it and stay; each later node starts from its own line and passes its sum on
    // to its parent once complete. Its children at or below `firstLine` are the nodes a prefix
    // sum up to `firstLine` visits, whose sums are still right.
    const size_t n = m_lengths.size();
    m_tree.resize(n + 1);
    for (size_t i = firstLine + 1; i <= n; ++i)
        m_tree[i] = m_lengths[i - 1];
    for (size_t i = firstLine; i > 0; i -= lowestBit(i)) {
        const size_t parent = i + lowestBit(i);
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
    for (size_t i = firstLine + 1; i <= n; ++i) {
        const size_t parent = i + lowestBit(i);
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
}

void LineIndexedText::addToLine(size_t line, int64_t delta) {
    m_lengths[line] = static_cast<uint32_t>(int64_t(m_lengths[line]) + delta);
    for (size_t i = line + 1; i < m_tree.size(); i += lowestBit(i))
        m_tree[i] = static_cast<uint64_t>(static_cast<int64_t>(m_tree[i]) + delta);
}

void LineIndexedText::pushLine(uint32_t length) {
    m_lengths.push_back(length);
    // The new node covers the lines lowestBit(i) back from it, itself included.
    const size_t i = m_lengths.size();
    m_tree.push_back(length + lineOffset(i - 1) - lineOffset(i - lowestBit(i)));
}

} // namespace lanzhou
