#pragma once

#include "Segmenter.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// The words of keywords as they are compared: cut by a `Segmenter`, then NFKC-normalised and
/// case-folded, so `ＰＨＯＮＥ`, `Phone` and `phone` are one word. Keeps scratch space: one caller
/// at a time.
class WordSplitter {
public:
    /// Splits with `segmenter`, or with ICU's when it is null; throws std::runtime_error when ICU
    /// cannot be set up.
    explicit WordSplitter(std::unique_ptr<Segmenter> segmenter = nullptr);
    ~WordSplitter();
    WordSplitter(const WordSplitter&) = delete;
    WordSplitter& operator=(const WordSplitter&) = delete;

    /// The normalised words of a GBK `line`, in order; none for a line of spaces and punctuation.
    /// The views stay valid until the next call.
    const std::vector<std::u16string_view>& words(std::string_view line);

    /// The normalised words of a UTF-16 `text`, like `words`.
    const std::vector<std::u16string_view>& wordsOfUtf16(std::u16string_view text);

    /// `word` (UTF-16) normalised as words are, without cutting it.
    std::u16string normalize(std::u16string_view word);

private:
    void appendNormalized(std::u16string_view word);

    std::unique_ptr<Segmenter> m_segmenter;
    const void* m_normalizer = nullptr;
    std::u16string m_decoded;
    std::vector<WordSpan> m_spans;
    std::u16string m_normalized;
    std::vector<WordSpan> m_normalizedSpans;
    std::vector<std::u16string_view> m_words;
};

/// GBK text of a normalised word, for output.
std::string wordToGbk(std::u16string_view word);

} // namespace lanzhou
