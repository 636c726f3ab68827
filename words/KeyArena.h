#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace lanzhou {

/// Copies of UTF-16 keys in fixed chunks, so views of them stay valid while more are added: hash
/// sets keyed by views then need no allocation per key.
class KeyArena {
public:
    /// A lasting copy of `key`.
    std::u16string_view store(std::u16string_view key);

private:
    static constexpr size_t kChunk = size_t{1} << 18;
    std::vector<std::unique_ptr<char16_t[]>> m_chunks;
    size_t m_chunkSize = 0;
    size_t m_used = 0;
};

} // namespace lanzhou
