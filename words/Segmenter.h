#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace lanzhou {

/// One word of a text: code units [begin, end) of the UTF-16 text it was cut from.
struct WordSpan {
    size_t begin = 0;
    size_t end = 0;
};

/// Cuts text into words. One implementation per segmentation method, so another segmenter can
/// stand in for ICU's without its callers changing.
class Segmenter {
public:
    virtual ~Segmenter() = default;

    /// Replaces `words` with the words of `text` in order; spaces and punctuation are not words,
    /// so an empty text or one of punctuation only gives none.
    virtual void split(std::u16string_view text, std::vector<WordSpan>& words) = 0;
};

/// The segmenter the program uses: ICU's word break iterator, whose dictionary splits Chinese
/// (手机价格多少钱 gives 手机 / 价格 / 多少钱). Throws std::runtime_error when ICU cannot make it.
std::unique_ptr<Segmenter> makeIcuSegmenter();

} // namespace lanzhou
