#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lanzhou::report {

/// Keeps each distinct text once and hands out small numbers for them; 0 is the empty text.
class Interner {
public:
    Interner();
    /// The number of `text`, adding it when new.
    uint32_t intern(std::string_view text);
    /// The number of `text`; 0 when it was never added (or is empty).
    uint32_t find(std::string_view text) const;
    /// Every text in order of number.
    const std::vector<std::string_view>& texts() const { return m_texts; }

private:
    size_t slotOf(std::string_view text, size_t hash) const;
    void grow();

    std::vector<std::string_view> m_texts;
    std::vector<uint32_t> m_slots;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockLeft = 0;
    char* m_blockNext = nullptr;
};

} // namespace lanzhou::report
