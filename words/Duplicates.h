#pragma once

#include "Text.h"
#include "WordSplitter.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace lanzhou {

/// Marks the lines that order-blind duplicate removal keeps (1) and drops (0): lines with the
/// same multiset of words are one keyword (`手机 价格`, `价格手机`, `价格 手机`), and of each
/// keyword the last copy survives, as the window's dedupe keeps the last copy of a line. Lines
/// without words are compared byte for byte as the window does, and empty lines always survive.
std::vector<uint8_t> OrderBlindKeep(const std::vector<std::string_view>& lines,
                                    WordSplitter& splitter);

/// The lines of `text` (GBK, CR LF) that `OrderBlindKeep` keeps, in order, each followed by CR LF.
Text RemoveOrderBlindDuplicates(std::string_view text, WordSplitter& splitter);

} // namespace lanzhou
