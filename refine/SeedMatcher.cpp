#include "SeedMatcher.h"

#include "Text.h"

namespace lanzhou {

SeedMatcher::SeedMatcher(const std::vector<std::string_view>& seeds) {
    // Bytes that occur in no seed share class 0, which keeps the table narrow.
    for (const auto seed : seeds) {
        if (seed.empty())
            m_hasEmptySeed = true;
        for (const char c : seed) {
            uint16_t& cls = m_byteClass[static_cast<unsigned char>(c)];
            if (cls == 0)
                cls = static_cast<uint16_t>(m_classCount++);
        }
    }
    addState(0);
    std::vector<bool> ends(1, false);
    for (const auto seed : seeds) {
        if (seed.empty())
            continue;
        int32_t state = 0;
        for (const char c : seed) {
            const size_t slot = static_cast<size_t>(state) * m_classCount +
                                m_byteClass[static_cast<unsigned char>(c)];
            if (m_next[slot] < 0) {
                const int32_t child = addState(m_depth[state] + 1);
                m_next[slot] = child;
                ends.push_back(false);
            }
            state = m_next[slot];
        }
        ends[state] = true;
    }

    // Breadth first, so a state's failure state is complete before the state itself.
    std::vector<int32_t> fail(m_depth.size(), 0);
    std::vector<int32_t> queue;
    queue.reserve(m_depth.size());
    queue.push_back(0);
    for (size_t head = 0; head < queue.size(); ++head) {
        const int32_t state = queue[head];
        const size_t row = static_cast<size_t>(state) * m_classCount;
        const size_t failRow = static_cast<size_t>(fail[state]) * m_classCount;
        for (int32_t cls = 0; cls < m_classCount; ++cls) {
            const int32_t child = m_next[row + cls];
            const int32_t onFail = state == 0 ? 0 : m_next[failRow + cls];
            if (child < 0) {
                m_next[row + cls] = onFail;
                continue;
            }
            fail[child] = onFail;
            queue.push_back(child);
        }
        if (state != 0) {
            const int32_t below = m_output[fail[state]];
            m_output[state] = ends[state] ? state : below;
            m_nextOutput[state] = below;
        }
    }
}

int32_t SeedMatcher::addState(int32_t depth) {
    const auto state = static_cast<int32_t>(m_depth.size());
    m_depth.push_back(depth);
    m_output.push_back(-1);
    m_nextOutput.push_back(-1);
    m_next.resize(m_next.size() + m_classCount, -1);
    return state;
}

bool SeedMatcher::matches(std::string_view line) {
    if (line.empty())
        return false;
    if (m_hasEmptySeed)
        return true;
    m_charStart.resize(line.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const size_t size = line.size();
    size_t nextCharStart = 0;
    size_t state = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char byte = bytes[i];
        const bool starts = i == nextCharStart;
        m_charStart[i] = starts;
        if (starts)
            nextCharStart = i + (isLeadByte(byte) ? 2 : 1);
        state = static_cast<size_t>(m_next[state * m_classCount + m_byteClass[byte]]);
        // A seed ending here counts only where it starts on a character, as FindText walks.
        for (int32_t out = m_output[state]; out >= 0; out = m_nextOutput[out])
            if (m_charStart[i + 1 - m_depth[out]])
                return true;
    }
    return false;
}

} // namespace lanzhou
