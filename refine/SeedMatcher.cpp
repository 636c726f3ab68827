#include "SeedMatcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

namespace lanzhou {

namespace {

// The top bit of a dense entry: a seed ends at the target state.
template <typename Entry> constexpr Entry kOutputBit = Entry(Entry(1) << (sizeof(Entry) * 8 - 1));

// Classes run up to 256, so they get more than eight bits of the key.
uint64_t edgeKey(uint32_t state, uint32_t cls) {
    return uint64_t{state} << 16 | cls;
}

// The start bit set has at least 2^16 bits (8 KB, in the cache) and about 64 bits a seed, up to
// 2^21: a large list would fill a small set until nearly every place is a candidate.
constexpr unsigned kMinStartBitsLog = 16;
constexpr unsigned kMaxStartBitsLog = 21;

// The first bytes at `p`, as many as remain up to four, in a little-endian word.
uint32_t leadingBytes(const unsigned char* p, size_t available) {
    uint32_t word = 0;
    if (available >= 4 && std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 4);
        return word;
    }
    for (size_t i = 0; i < std::min<size_t>(available, 4); ++i)
        word |= uint32_t{p[i]} << (8 * i);
    return word;
}

bool isLatinAlnum(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z');
}

uint32_t startHash(uint32_t key, unsigned shift) {
    return (key * 2654435761u) >> shift;
}

} // namespace

SeedMatcher::SeedMatcher(const std::vector<std::string_view>& seeds, size_t maxDenseEntries)
    : SeedMatcher(seeds, Ends::Anywhere, maxDenseEntries) {}

SeedMatcher::SeedMatcher(const std::vector<std::string_view>& seeds, Ends ends,
                         size_t maxDenseEntries) {
    const auto levels = buildTrie(seeds, maxDenseEntries);
    if (ends == Ends::LatinWordEnds)
        markWordEnds(seeds);
    m_seedEnds = {};
    indexPrefixes(seeds);
    // A huge seed list checks each candidate on the trie instead: its memory stays in proportion
    // to the seeds.
    if (fitsDense(maxDenseEntries)) {
        const size_t states = m_depth.size();
        if (states < kOutputBit<uint16_t>)
            buildDense(levels, m_next16);
        else
            buildDense(levels, m_next32);
    }
}

bool SeedMatcher::fitsDense(size_t maxDenseEntries) const {
    return m_depth.size() * m_classCount <= maxDenseEntries;
}

std::vector<std::vector<SeedMatcher::Edge>>
SeedMatcher::buildTrie(const std::vector<std::string_view>& seeds, size_t maxDenseEntries) {
    for (const auto seed : seeds) {
        m_hasEmptySeed = m_hasEmptySeed || seed.empty();
        for (const char c : seed) {
            uint16_t& cls = m_byteClass[static_cast<unsigned char>(c)];
            if (cls == 0)
                cls = static_cast<uint16_t>(m_classCount++);
        }
    }
    size_t seedBytes = 0;
    for (const auto seed : seeds)
        seedBytes += seed.size();
    const size_t capacity = std::bit_ceil(seedBytes * 2 + 2);
    m_edgeShift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    m_edgeKeys.assign(capacity, 0);
    m_edgeTargets.assign(capacity, 0);
    m_depth.reserve(seedBytes + 1);
    m_depth.push_back(0);
    m_seedEnds.reserve(seeds.size());
    std::vector<uint8_t> ends(1, 0);
    // The edges as they are made, so the levels below need not read them back from the table.
    std::vector<Edge> edges;
    for (const auto seed : seeds) {
        uint32_t state = 0;
        for (const char c : seed) {
            const uint32_t cls = m_byteClass[static_cast<unsigned char>(c)];
            const uint64_t key = edgeKey(state, cls);
            const size_t slot = edgeSlot(key);
            if (m_edgeKeys[slot] == 0) {
                const auto target = static_cast<uint32_t>(m_depth.size());
                m_edgeKeys[slot] = key;
                m_edgeTargets[slot] = target;
                m_depth.push_back(m_depth[state] + 1);
                ends.push_back(0);
                edges.emplace_back(state, cls, target);
            }
            state = m_edgeTargets[slot];
        }
        ends[state] = !seed.empty();
        m_seedEnds.push_back(state);
    }

    const size_t states = m_depth.size();
    m_fail.assign(states, 0);
    m_output.assign(states, -1);
    m_nextOutput.assign(states, -1);
    // Checking candidates on the trie needs no failure links: a seed's own end is its output.
    if (!fitsDense(maxDenseEntries)) {
        for (size_t state = 0; state < states; ++state)
            m_output[state] = ends[state] ? static_cast<int32_t>(state) : -1;
        return {};
    }
    // Failure links level by level, so every shorter suffix is done before it is needed.
    std::vector<std::vector<Edge>> levels;
    for (const auto& edge : edges) {
        const uint32_t depth = m_depth[std::get<2>(edge)];
        if (levels.size() <= depth)
            levels.resize(depth + 1);
        levels[depth].push_back(edge);
    }
    for (const auto& level : levels) {
        for (const auto& [parent, cls, target] : level) {
            m_fail[target] = parent == 0 ? 0 : step(m_fail[parent], cls);
            const int32_t below = m_output[m_fail[target]];
            m_output[target] = ends[target] ? static_cast<int32_t>(target) : below;
            m_nextOutput[target] = below;
        }
    }
    return levels;
}

void SeedMatcher::indexPrefixes(const std::vector<std::string_view>& seeds) {
    size_t prefixes = 0;
    for (const auto seed : seeds) {
        if (!seed.empty()) {
            m_keyLength = std::min(m_keyLength, seed.size());
            ++prefixes;
        }
    }
    m_keyMask = m_keyLength == 4 ? 0xFFFFFFFFu : (1u << (8 * m_keyLength)) - 1;
    const auto bitsLog = std::clamp(static_cast<unsigned>(std::bit_width(prefixes * 64)),
                                    kMinStartBitsLog, kMaxStartBitsLog);
    m_startShift = 32 - bitsLog;
    m_startBits.assign((size_t{1} << bitsLog) / 64, 0);
    // A quarter full, so a probe mostly ends at its first slot: it runs for every candidate.
    const size_t capacity = std::bit_ceil(prefixes * 4 + 2);
    m_prefixShift = 32 - static_cast<unsigned>(std::countr_zero(capacity));
    m_prefixStates.assign(capacity, 0);
    for (const auto seed : seeds) {
        if (seed.empty())
            continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(seed.data());
        const uint32_t key = leadingBytes(bytes, seed.size()) & m_keyMask;
        const uint32_t hash = startHash(key, m_startShift);
        m_startBits[hash / 64] |= uint64_t{1} << (hash % 64);
        uint32_t state = 0;
        for (size_t i = 0; i < m_keyLength; ++i)
            state = child(state, m_byteClass[bytes[i]]);
        size_t slot = (key * 2654435761u) >> m_prefixShift;
        while (m_prefixStates[slot] != 0 && (m_prefixStates[slot] >> 32) != key)
            slot = (slot + 1) & (capacity - 1);
        m_prefixStates[slot] = uint64_t{key} << 32 | state;
    }
}

void SeedMatcher::markWordEnds(const std::vector<std::string_view>& seeds) {
    m_wordEnds.assign(m_depth.size(), 0);
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string_view seed = seeds[i];
        if (seed.empty())
            continue;
        const uint32_t state = m_seedEnds[i];
        // The last character is one byte only when walking the seed's characters ends on it.
        size_t last = 0;
        for (size_t c = 0; c < seed.size(); c += 1 + (static_cast<unsigned char>(seed[c]) >> 7))
            last = c;
        const auto* bytes = reinterpret_cast<const unsigned char*>(seed.data());
        m_wordEnds[state] = static_cast<uint8_t>(
            isLatinAlnum(bytes[0]) | (last == seed.size() - 1 && isLatinAlnum(bytes[last])) << 1);
    }
}

size_t SeedMatcher::edgeSlot(uint64_t key) const {
    const size_t mask = m_edgeKeys.size() - 1;
    size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> m_edgeShift);
    while (m_edgeKeys[slot] != 0 && m_edgeKeys[slot] != key)
        slot = (slot + 1) & mask;
    return slot;
}

uint32_t SeedMatcher::child(uint32_t state, uint32_t cls) const {
    const size_t slot = edgeSlot(edgeKey(state, cls));
    return m_edgeKeys[slot] == 0 ? 0 : m_edgeTargets[slot];
}

uint32_t SeedMatcher::step(uint32_t state, uint32_t cls) const {
    // No state but the root has index 0, so 0 from `child` means "no edge".
    if (cls == 0)
        return 0;
    for (;;) {
        const uint32_t next = child(state, cls);
        if (next != 0 || state == 0)
            return next;
        state = m_fail[state];
    }
}

template <typename Entry>
void SeedMatcher::buildDense(const std::vector<std::vector<Edge>>& levels,
                             std::vector<Entry>& next) {
    const auto entry = [this](uint32_t target) {
        return static_cast<Entry>(m_output[target] >= 0 ? target | kOutputBit<Entry> : target);
    };
    // Level by level: a state's row starts as a copy of its failure state's row, which is
    // shallower and so already complete, and then its own edges go in.
    next.assign(m_depth.size() * m_classCount, 0);
    for (size_t depth = 0; depth < levels.size(); ++depth) {
        for (const auto& [parent, cls, target] : levels[depth])
            std::memcpy(&next[size_t{target} * m_classCount],
                        &next[size_t{m_fail[target]} * m_classCount], m_classCount * sizeof(Entry));
        if (depth + 1 < levels.size())
            for (const auto& [parent, cls, target] : levels[depth + 1])
                next[size_t{parent} * m_classCount + cls] = entry(target);
    }
}

bool SeedMatcher::matches(std::string_view line) {
    if (line.empty())
        return false;
    if (m_hasEmptySeed)
        return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    const size_t size = line.size();
    if (!isDense())
        return matchesByDescent(bytes, size);
    // Candidates are character starts, and no seed stands at a character start before the first
    // confirmed one, so the automaton may start there, in the state its first bytes lead to.
    for (size_t from = firstCandidate(bytes, 0, size); from < size;
         from = firstCandidate(bytes, from + 1 + (bytes[from] >> 7), size)) {
        const uint32_t state = prefixState(leadingBytes(bytes + from, size - from) & m_keyMask);
        if (state == 0)
            continue;
        // Most often a whole seed is those first bytes, standing at this character start.
        if (m_output[state] == static_cast<int32_t>(state) && m_wordEnds.empty())
            return true;
        return walk(bytes, from, size, state);
    }
    return false;
}

bool SeedMatcher::walk(const unsigned char* bytes, size_t from, size_t size, uint32_t state) {
    if (m_charStart.size() < size)
        m_charStart.resize(size);
    if (!m_next16.empty())
        return walkDense(m_next16.data(), bytes, from, size, state);
    return walkDense(m_next32.data(), bytes, from, size, state);
}

size_t SeedMatcher::firstCandidate(const unsigned char* bytes, size_t start, size_t size) const {
    if (size < m_keyLength || m_depth.size() == 1)
        return size;
    const uint64_t* bits = m_startBits.data();
    const uint32_t mask = m_keyMask;
    const unsigned shift = m_startShift;
    const auto isCandidate = [&](uint32_t key) {
        const uint32_t hash = startHash(key & mask, shift);
        return ((bits[hash / 64] >> (hash % 64)) & 1) != 0;
    };
    // Character by character: a seed found at a second byte would not count anyway.
    size_t p = start;
    if (std::endian::native == std::endian::little)
        for (; p + 4 <= size;) {
            uint32_t word;
            std::memcpy(&word, bytes + p, 4);
            if (isCandidate(word))
                return p;
            // Each character start waits on the one before it: step from the word already read.
            p += 1 + (word >> 7 & 1);
        }
    for (; p + m_keyLength <= size; p += 1 + (bytes[p] >> 7))
        if (isCandidate(leadingBytes(bytes + p, size - p)))
            return p;
    return size;
}

uint32_t SeedMatcher::prefixState(uint32_t key) const {
    const size_t mask = m_prefixStates.size() - 1;
    for (size_t slot = (key * 2654435761u) >> m_prefixShift;; slot = (slot + 1) & mask) {
        const uint64_t entry = m_prefixStates[slot];
        if (entry == 0 || (entry >> 32) == key)
            return static_cast<uint32_t>(entry);
    }
}

// `from` is a character start: candidates are only ever taken at character starts.
void SeedMatcher::startMarking(const unsigned char* bytes, size_t from, size_t size) {
    m_line = bytes;
    m_size = size;
    // Word ends look at the character before a seed, so the marks then start at the line's start.
    m_marked = m_wordEnds.empty() ? from : 0;
    m_nextStart = m_marked;
}

template <typename Entry>
bool SeedMatcher::walkDense(const Entry* next, const unsigned char* bytes, size_t from, size_t size,
                            uint32_t state) {
    startMarking(bytes, from, size);
    const size_t walkFrom = from + m_keyLength;
    if (endsOnCharacterStart(state, walkFrom - 1))
        return true;
    const uint16_t* byteClass = m_byteClass;
    const uint32_t classCount = m_classCount;
    for (size_t i = walkFrom; i < size; ++i) {
        const Entry entry = next[size_t{state} * classCount + byteClass[bytes[i]]];
        state = entry & ~kOutputBit<Entry>;
        if ((entry & kOutputBit<Entry>) != 0 && endsOnCharacterStart(state, i))
            return true;
    }
    return false;
}

// Without a dense table every step of an automaton would be a look-up in the edge table, so
// each candidate is checked on its own by walking the trie down from it, as far as the line and
// some seed go along; a seed starting further on is a candidate of its own.
bool SeedMatcher::matchesByDescent(const unsigned char* bytes, size_t size) {
    if (m_charStart.size() < size)
        m_charStart.resize(size);
    startMarking(bytes, 0, size);
    for (size_t from = firstCandidate(bytes, 0, size); from < size;
         from = firstCandidate(bytes, from + 1 + (bytes[from] >> 7), size)) {
        uint32_t state = prefixState(leadingBytes(bytes + from, size - from) & m_keyMask);
        for (size_t end = from + m_keyLength; state != 0; ++end) {
            if (m_output[state] == static_cast<int32_t>(state)) {
                if (m_wordEnds.empty())
                    return true;
                markThrough(from);
                if (onWordEnds(state, from, end - 1))
                    return true;
            }
            if (end == size)
                break;
            state = child(state, m_byteClass[bytes[end]]);
        }
    }
    return false;
}

void SeedMatcher::markThrough(size_t position) {
    for (; m_marked <= position; ++m_marked) {
        const bool isStart = m_marked == m_nextStart;
        m_charStart[m_marked] = isStart;
        if (isStart)
            m_nextStart += 1 + (m_line[m_marked] >> 7);
    }
}

bool SeedMatcher::endsOnCharacterStart(uint32_t state, size_t end) {
    // A seed ending here counts only where it starts on a character, as FindText walks. The
    // character starts are walked forward only as far as a seed's start needs, so the whole line
    // costs one walk at most.
    for (int32_t out = m_output[state]; out >= 0; out = m_nextOutput[out]) {
        const size_t start = end + 1 - m_depth[out];
        markThrough(start);
        if (m_charStart[start] && (m_wordEnds.empty() || onWordEnds(out, start, end)))
            return true;
    }
    return false;
}

bool SeedMatcher::onWordEnds(uint32_t state, size_t start, size_t end) const {
    const uint8_t ends = m_wordEnds[state];
    // The character before a start is one byte when a character starts right before it; the
    // marks reach `start`, so that one is known.
    if ((ends & 1) != 0 && start > 0 && m_charStart[start - 1] && isLatinAlnum(m_line[start - 1]))
        return false;
    // A seed is whole characters, so a character starts right after it.
    return (ends & 2) == 0 || end + 1 >= m_size || !isLatinAlnum(m_line[end + 1]);
}

} // namespace lanzhou
