#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace lanzhou {

/// Cuts a text into lines exactly as `SplitLines` does, without building a list: a CR LF breaks a
/// line only where it starts on a character, a final CR LF adds no line, the empty text gives none.
class LineWalker {
public:
    /// Walks `text`, which must outlive the walker and the lines it hands out.
    explicit LineWalker(std::string_view text) : m_text(text) {}

    /// Puts the next line in `line`; false when there is none left.
    bool next(std::string_view& line);

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

/// Number of lines `SplitLines` would make of `text`.
size_t countLines(std::string_view text);

/// The lines of `text` as views into it, like `SplitLineViews`.
std::vector<std::string_view> lineViews(std::string_view text);

} // namespace lanzhou
