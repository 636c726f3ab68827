#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace lanzhou {

/// Tells whether a line contains any of a set of seeds at a character start, as `FindText` would
/// find it, in one pass over the line (a byte Aho-Corasick automaton).
class SeedMatcher {
public:
    /// Entries of the dense transition table above which each candidate is checked by walking
    /// the compact trie down from it instead (32 MB).
    static constexpr size_t kDenseEntries = size_t{1} << 23;

    /// Builds the automaton; the seeds' bytes are copied, so the views may die afterwards. Seed
    /// lists too large for a dense table of `maxDenseEntries` are checked on the compact trie.
    explicit SeedMatcher(const std::vector<std::string_view>& seeds,
                         size_t maxDenseEntries = kDenseEntries);

    /// Where a seed may stand in a line besides at a character start.
    enum class Ends { Anywhere, LatinWordEnds };

    /// Like the above; with `Ends::LatinWordEnds`, a seed whose first (last) character is an ASCII
    /// letter or digit counts only where the line has no ASCII letter or digit just before (after)
    /// it, so `car` is found in `car price` and `车car` but not in `card`.
    SeedMatcher(const std::vector<std::string_view>& seeds, Ends ends,
                size_t maxDenseEntries = kDenseEntries);

    /// True when some seed stands at a character start of `line`; an empty seed matches every
    /// non-empty line, and an empty line matches nothing. Keeps scratch space: one caller at a
    /// time.
    bool matches(std::string_view line);

    /// True when the automaton fitted in a dense transition table (small and medium seed lists).
    bool isDense() const { return !m_next16.empty() || !m_next32.empty(); }

private:
    // A trie edge: parent state, byte class, child state.
    using Edge = std::tuple<uint32_t, uint32_t, uint32_t>;

    // Builds the trie with its failure links and outputs; returns its edges by child depth.
    std::vector<std::vector<Edge>> buildTrie(const std::vector<std::string_view>& seeds,
                                             size_t maxDenseEntries);
    bool fitsDense(size_t maxDenseEntries) const;
    void indexPrefixes(const std::vector<std::string_view>& seeds);
    size_t edgeSlot(uint64_t key) const;
    uint32_t child(uint32_t state, uint32_t cls) const;
    uint32_t step(uint32_t state, uint32_t cls) const;
    template <typename Entry>
    void buildDense(const std::vector<std::vector<Edge>>& levels, std::vector<Entry>& next);
    template <typename Entry>
    bool walkDense(const Entry* next, const unsigned char* bytes, size_t from, size_t size,
                   uint32_t state);
    size_t firstCandidate(const unsigned char* bytes, size_t start, size_t size) const;
    uint32_t prefixState(uint32_t key) const;
    bool walk(const unsigned char* bytes, size_t from, size_t size, uint32_t state);
    void startMarking(const unsigned char* bytes, size_t from, size_t size);
    bool matchesByDescent(const unsigned char* bytes, size_t size);
    void markThrough(size_t position);
    bool endsOnCharacterStart(uint32_t state, size_t end);
    void markWordEnds(const std::vector<std::string_view>& seeds);
    bool onWordEnds(uint32_t state, size_t start, size_t end) const;

    bool m_hasEmptySeed = false;
    // Per state where a seed ends, with `Ends::LatinWordEnds`: bit 0 when the seed starts with an
    // ASCII letter or digit, bit 1 when it ends with one. Empty otherwise.
    std::vector<uint8_t> m_wordEnds;
    // While building: the state where each seed ends, in the seeds' order.
    std::vector<uint32_t> m_seedEnds;
    // Every seed's first m_keyLength bytes (1 to 4) hashed into a bit set: a cheap scan for the
    // first place where a seed could start, before the automaton runs.
    size_t m_keyLength = 4;
    uint32_t m_keyMask = 0xFFFFFFFFu;
    std::vector<uint64_t> m_startBits;
    unsigned m_startShift = 16;
    // The exact first m_keyLength bytes of every seed with the trie state they lead to, so a
    // candidate is confirmed and the walk starts deep without touching the rows on the way.
    // Slots hold key << 32 | state; state 0 (the root) marks a free slot.
    std::vector<uint64_t> m_prefixStates;
    unsigned m_prefixShift = 32;
    uint32_t m_classCount = 1;
    // Bytes that occur in no seed share class 0, which keeps the table narrow.
    uint16_t m_byteClass[256] = {};
    // The trie's edges in an open-addressing table: a key is state << 16 | class, never 0 as
    // class 0 has no edges, so 0 marks a free slot; the child state stands beside it.
    std::vector<uint64_t> m_edgeKeys;
    std::vector<uint32_t> m_edgeTargets;
    unsigned m_edgeShift = 63;
    std::vector<uint32_t> m_fail;
    std::vector<uint32_t> m_depth;
    // Nearest state on the suffix chain (itself included) where a seed ends; -1 when none.
    std::vector<int32_t> m_output;
    // Next state below `m_output` on the suffix chain where a seed ends; -1 when none.
    std::vector<int32_t> m_nextOutput;
    // Dense transitions, m_classCount per state, when they fit: each entry holds the target state
    // with its top bit set when a seed ends there. Two bytes an entry while the states allow, so
    // twice as many rows stay in the cache.
    std::vector<uint16_t> m_next16;
    std::vector<uint32_t> m_next32;
    // Per line: 1 where a character starts, filled lazily up to m_marked, only as far as a seed
    // ending somewhere needs to know; m_nextStart is the next character start at or after it.
    std::vector<uint8_t> m_charStart;
    const unsigned char* m_line = nullptr;
    size_t m_size = 0;
    size_t m_marked = 0;
    size_t m_nextStart = 0;
};

} // namespace lanzhou
