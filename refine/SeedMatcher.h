#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace lanzhou {

/// Tells whether a line contains any of a set of seeds at a character start, as `FindText` would
/// find it, in one pass over the line (a byte Aho-Corasick automaton).
class SeedMatcher {
public:
    /// Builds the automaton; the seeds' bytes are copied, so the views may die afterwards.
    explicit SeedMatcher(const std::vector<std::string_view>& seeds);

    /// True when some seed stands at a character start of `line`; an empty seed matches every
    /// non-empty line, and an empty line matches nothing. Keeps scratch space: one caller at a
    /// time.
    bool matches(std::string_view line);

private:
    int32_t addState(int32_t depth);

    bool m_hasEmptySeed = false;
    int32_t m_classCount = 1;
    uint16_t m_byteClass[256] = {};
    // Dense transitions, m_classCount per state; state 0 is the root.
    std::vector<int32_t> m_next;
    std::vector<int32_t> m_depth;
    // Nearest state on the suffix chain (itself included) where a seed ends; -1 when none.
    std::vector<int32_t> m_output;
    // Next state after `m_output` further down the suffix chain where a seed ends; -1 when none.
    std::vector<int32_t> m_nextOutput;
    // Per line: 1 where a character starts.
    std::vector<uint8_t> m_charStart;
};

} // namespace lanzhou
