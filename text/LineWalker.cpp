#include "LineWalker.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lanzhou {

namespace {

// Bits of the bytes that are the second byte of a character, given the bits of the bytes >= 0x80.
// A byte >= 0x80 that starts a character claims the next byte; in a run of such bytes every other
// one does, counting from the run's first byte, which always starts a character. This is the
// pairing of escapes in a run of backslashes, solved with one carrying add over 64 bytes.
uint64_t secondBytes(uint64_t high, uint64_t& carry) {
    constexpr uint64_t kEvenBits = 0x5555555555555555ull;
    high &= ~carry;
    const uint64_t follows = high << 1 | carry;
    const uint64_t oddStarts = high & ~kEvenBits & ~follows;
    uint64_t evenRuns = 0;
    carry = __builtin_add_overflow(oddStarts, high, &evenRuns) ? 1 : 0;
    return (kEvenBits ^ (evenRuns << 1)) & follows;
}

struct BlockMasks {
    uint64_t high = 0;
    uint64_t cr = 0;
    uint64_t lf = 0;
};

// Bit i of each mask describes bytes[i], for up to 64 bytes.
BlockMasks blockMasks(const unsigned char* bytes, size_t count) {
    BlockMasks masks;
#if defined(__SSE2__)
    if (count == 64) {
        const __m128i crs = _mm_set1_epi8('\r');
        const __m128i lfs = _mm_set1_epi8('\n');
        for (unsigned part = 0; part < 4; ++part) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            const auto bits = [part](int movemask) {
                return static_cast<uint64_t>(static_cast<uint16_t>(movemask)) << (16 * part);
            };
            masks.high |= bits(_mm_movemask_epi8(v));
            masks.cr |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crs)));
            masks.lf |= bits(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfs)));
        }
        return masks;
    }
#endif
    for (size_t i = 0; i < count; ++i) {
        masks.high |= static_cast<uint64_t>(bytes[i] >> 7) << i;
        masks.cr |= uint64_t{bytes[i] == '\r'} << i;
        masks.lf |= uint64_t{bytes[i] == '\n'} << i;
    }
    return masks;
}

} // namespace

bool LineWalker::next(std::string_view& line) {
    const size_t size = m_text.size();
    if (m_pos >= size)
        return false;
    while (m_breaks == 0) {
        if (m_scanned >= size) {
            line = m_text.substr(m_pos);
            m_pos = size;
            return true;
        }
        scanBlock();
    }
    const size_t lf = m_block + static_cast<size_t>(std::countr_zero(m_breaks));
    m_breaks &= m_breaks - 1;
    line = m_text.substr(m_pos, lf - 1 - m_pos);
    m_pos = lf + 1;
    return true;
}

void LineWalker::appendAll(std::vector<std::string_view>& lines) {
    // Block by block, without a call per line.
    const size_t size = m_text.size();
    while (m_pos < size) {
        for (; m_breaks != 0; m_breaks &= m_breaks - 1) {
            const size_t lf = m_block + static_cast<size_t>(std::countr_zero(m_breaks));
            lines.push_back(m_text.substr(m_pos, lf - 1 - m_pos));
            m_pos = lf + 1;
        }
        if (m_scanned >= size) {
            if (m_pos < size)
                lines.push_back(m_text.substr(m_pos));
            m_pos = size;
            break;
        }
        scanBlock();
    }
}

size_t LineWalker::countRest() {
    // Whole blocks of line ends at a time, without a call per line.
    const size_t size = m_text.size();
    size_t count = 0;
    while (m_pos < size) {
        if (m_breaks != 0) {
            count += static_cast<size_t>(std::popcount(m_breaks));
            m_pos = m_block + 64 - static_cast<size_t>(std::countl_zero(m_breaks));
            m_breaks = 0;
        }
        if (m_scanned >= size) {
            count += m_pos < size ? 1 : 0;
            m_pos = size;
            break;
        }
        scanBlock();
    }
    return count;
}

// Finds the line ends of the next 64 bytes without a branch per byte: the masks of bytes >= 0x80,
// CRs and LFs give the character starts, and a LF ends a line where its CR starts a character.
void LineWalker::scanBlock() {
    m_block = m_scanned;
    const size_t count = std::min<size_t>(64, m_text.size() - m_block);
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data()) + m_block;
    const BlockMasks masks = blockMasks(bytes, count);
    const uint64_t startingCr = masks.cr & ~secondBytes(masks.high, m_secondByteCarry);
    m_breaks = masks.lf & (startingCr << 1 | m_crCarry);
    m_crCarry = startingCr >> 63;
    m_scanned += count;
}

size_t countLines(std::string_view text) {
    LineWalker walker(text);
    return walker.countRest();
}

} // namespace lanzhou
