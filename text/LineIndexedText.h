#pragma once

#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lanzhou {

/// A text cut into lines whose byte lengths are kept in a Fenwick tree, so that the offset of
/// any line is found in O(log n) and a run of lines can be replaced in place without scanning
/// the rest. A line's length counts its line break; the last line has none. The empty text is
/// one empty line, as an editor with no text has one empty block.
class LineIndexedText {
public:
    /// Makes `text` the whole text, cut at every CR LF.
    void assign(Text text);

    /// Adds `bytes` at the end, cut at every CR LF; a CR that ends the last line and an LF
    /// that starts `bytes` become that line's break.
    void append(std::string_view bytes);

    /// Replaces lines `first` to `first + count - 1` with the lines whose bytes follow one
    /// another in `bytes` with the lengths `lengths` (which must add up to `bytes.size()`).
    /// Where the lines break is the caller's business: a line may hold a CR LF of its own.
    /// True when the text changed. Out-of-range lines or lengths that do not add up change
    /// nothing and return false.
    bool replaceLines(size_t first, size_t count, std::string_view bytes,
                      const std::vector<uint32_t>& lengths);

    /// The whole text.
    const Text& text() const { return m_text; }
    /// Number of lines, at least 1.
    size_t lineCount() const { return m_lengths.size(); }
    /// Byte offset where line `line` starts; `lineCount()` gives the text's size.
    size_t lineOffset(size_t line) const;
    /// Byte length of line `line`, its line break included.
    size_t lineLength(size_t line) const { return m_lengths[line]; }

private:
    void rebuildTree(size_t firstLine);
    void addToLine(size_t line, int64_t delta);
    void pushLine(uint32_t length);

    Text m_text;
    std::vector<uint32_t> m_lengths{0};
    // 1-based Fenwick tree over m_lengths.
    std::vector<uint64_t> m_tree{0, 0};
};

} // namespace lanzhou
