/*
 * Interns texts: each distinct non-empty text is copied once into large heap blocks and numbered
 * from 1 in order of arrival, with 0 kept for the empty text. Lookup goes through an
 * open-addressing table of ids with linear probing, sized a power of two and kept at most half
 * full, so every probe ends on a match or a free slot. The blocks never move, so the views in
 * m_texts stay valid as the vector grows.
 */
#include "Interner.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace lanzhou::report {

namespace {

constexpr size_t kBlockBytes = 1 << 20;

} // namespace

Interner::Interner() : m_slots(1024, 0) {
    m_texts.push_back({});
}

size_t Interner::slotOf(std::string_view text, size_t hash) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t id = m_slots[slot];
        // Stops at the text's own slot or at the first free one, which is where intern places a
        // new text.
        if (id == 0 || m_texts[id] == text)
            return slot;
    }
}

uint32_t Interner::find(std::string_view text) const {
    if (text.empty())
        return 0;
    return m_slots[slotOf(text, std::hash<std::string_view>()(text))];
}

void Interner::grow() {
    std::vector<uint32_t> slots(m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t id = 1; id < m_texts.size(); ++id) {
        size_t slot = std::hash<std::string_view>()(m_texts[id]) & mask;
        while (slots[slot] != 0)
            slot = (slot + 1) & mask;
        slots[slot] = id;
    }
    m_slots.swap(slots);
}

uint32_t Interner::intern(std::string_view text) {
    if (text.empty())
        return 0;
    const size_t hash = std::hash<std::string_view>()(text);
    size_t slot = slotOf(text, hash);
    if (m_slots[slot] != 0)
        return m_slots[slot];
    // A text longer than what is left opens a new block of at least 1 MiB; the remainder of the
    // old block stays unused.
    if (text.size() > m_blockLeft) {
        const size_t size = std::max(kBlockBytes, text.size());
        m_blocks.push_back(std::make_unique<char[]>(size));
        m_blockNext = m_blocks.back().get();
        m_blockLeft = size;
    }
    std::memcpy(m_blockNext, text.data(), text.size());
    const auto id = static_cast<uint32_t>(m_texts.size());
    m_texts.emplace_back(m_blockNext, text.size());
    m_blockNext += text.size();
    m_blockLeft -= text.size();
    m_slots[slot] = id;
    // Keeps ids at no more than half the slots: 1024 slots grow to 2048 when the 512th non-empty
    // text arrives (513 entries with the empty one).
    if (m_texts.size() * 2 > m_slots.size())
        grow();
    return id;
}

} // namespace lanzhou::report
