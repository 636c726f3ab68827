#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lanzhou {

/// Cuts a text into lines by the rules of `SplitLines`, 64 bytes at a time, without building a
/// list: a CR LF breaks a line only where it starts on a character, a final CR LF adds no line, the
/// empty text gives none.
class LineWalker {
public:
    /// Walks `text`, which must outlive the walker and the lines it hands out.
    explicit LineWalker(std::string_view text) : m_text(text) {}

    /// Puts the next line in `line`; false when there is none left.
    bool next(std::string_view& line);

    /// Number of lines not handed out yet; hands them all out.
    size_t countRest();

    /// Appends every line not handed out yet to `lines`.
    void appendAll(std::vector<std::string_view>& lines);

private:
    void scanBlock();

    std::string_view m_text;
    // Start of the next line.
    size_t m_pos = 0;
    // The text is scanned in blocks of 64 bytes; bit i stands for byte m_block + i.
    size_t m_block = 0;
    size_t m_scanned = 0;
    // LFs of the current block that end a line and have not been handed out yet.
    uint64_t m_breaks = 0;
    // 1 when the first byte of the next block is the second byte of a character.
    uint64_t m_secondByteCarry = 0;
    // 1 when the last byte of the current block is a CR that starts a character.
    uint64_t m_crCarry = 0;
};

/// Number of lines `SplitLines` would make of `text`.
size_t countLines(std::string_view text);

} // namespace lanzhou
