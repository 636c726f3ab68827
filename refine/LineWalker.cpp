#include "LineWalker.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace lanzhou {

namespace {

// Whether `pos` starts a character when the walk began at `lineStart`. The first byte of a run of
// bytes >= 0x80 always starts a character (the byte before it is a whole character or the
// second byte of one), and the run pairs up from there, so only the run's length matters.
bool startsCharacter(std::string_view text, size_t pos, size_t lineStart) {
    size_t highRun = 0;
    // Eight bytes at a time: most lines end in a run of two-byte characters.
    while (std::endian::native == std::endian::little && pos - lineStart >= 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + pos - 8, 8);
        const uint64_t lowBytes = ~word & 0x8080808080808080ull;
        if (lowBytes != 0)
            return (highRun + std::countl_zero(lowBytes) / 8) % 2 == 0;
        highRun += 8;
        pos -= 8;
    }
    while (pos > lineStart && static_cast<unsigned char>(text[pos - 1]) >= 0x80) {
        --pos;
        ++highRun;
    }
    return highRun % 2 == 0;
}

} // namespace

bool LineWalker::next(std::string_view& line) {
    const size_t size = m_text.size();
    if (m_pos >= size)
        return false;
    // Only a LF can end a CR LF, and memchr finds the candidates much faster than a character
    // walk; each candidate costs a look back over the bytes >= 0x80 just before its CR.
    size_t from = m_pos;
    while (from < size) {
        const void* found = std::memchr(m_text.data() + from, '\n', size - from);
        if (!found)
            break;
        const auto lf = static_cast<size_t>(static_cast<const char*>(found) - m_text.data());
        if (lf > m_pos && m_text[lf - 1] == '\r' && startsCharacter(m_text, lf - 1, m_pos)) {
            line = m_text.substr(m_pos, lf - 1 - m_pos);
            m_pos = lf + 1;
            return true;
        }
        from = lf + 1;
    }
    line = m_text.substr(m_pos);
    m_pos = size;
    return true;
}

size_t countLines(std::string_view text) {
    LineWalker walker(text);
    std::string_view line;
    size_t count = 0;
    while (walker.next(line))
        ++count;
    return count;
}

std::vector<std::string_view> lineViews(std::string_view text) {
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    LineWalker walker(text);
    std::string_view line;
    while (walker.next(line))
        lines.push_back(line);
    return lines;
}

} // namespace lanzhou
