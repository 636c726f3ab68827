/*
 * Copies each key into the newest chunk; chunks are never resized or freed, so every returned view
 * stays where it is.
 */
#include "KeyArena.h"

#include <algorithm>

namespace lanzhou {

std::u16string_view KeyArena::store(std::u16string_view key) {
    if (m_chunks.empty() || m_used + key.size() > m_chunkSize) {
        // A key longer than kChunk gets a chunk of exactly its own size.
        const size_t size = std::max(kChunk, key.size());
        m_chunks.push_back(std::make_unique_for_overwrite<char16_t[]>(size));
        m_chunkSize = size;
        m_used = 0;
    }
    char16_t* at = m_chunks.back().get() + m_used;
    std::copy(key.begin(), key.end(), at);
    m_used += key.size();
    return {at, key.size()};
}

} // namespace lanzhou
