/*
 * Turns keywords into comparable words. GBK text is decoded to UTF-16 and cut into spans by the
 * segmenter. Each span is then normalised with ICU's NFKC case folding and appended to one shared
 * buffer. The returned views point into that buffer, so a later call to words, wordsOfUtf16 or
 * normalize replaces what earlier calls returned.
 */
#include "WordSplitter.h"

#include "Gbk.h"

#include <unicode/unorm2.h>

#include <stdexcept>

namespace lanzhou {

namespace {

// The normalizer is held as an opaque pointer and cast back here.
const UNormalizer2* normalizer(const void* p) {
    return static_cast<const UNormalizer2*>(p);
}

} // namespace

WordSplitter::WordSplitter(std::unique_ptr<Segmenter> segmenter)
    : m_segmenter(segmenter ? std::move(segmenter) : makeIcuSegmenter()) {
    UErrorCode status = U_ZERO_ERROR;
    m_normalizer = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status) || m_normalizer == nullptr)
        throw std::runtime_error(std::string("cannot load ICU's NFKC case folding: ") +
                                 u_errorName(status));
}

WordSplitter::~WordSplitter() = default;

const std::vector<std::u16string_view>& WordSplitter::words(std::string_view line) {
    m_decoded = GbkToUtf16(line);
    return wordsOfUtf16(m_decoded);
}

const std::vector<std::u16string_view>& WordSplitter::wordsOfUtf16(std::u16string_view text) {
    m_segmenter->split(text, m_spans);
    m_normalized.clear();
    m_normalizedSpans.clear();
    for (const WordSpan& span : m_spans)
        appendNormalized(text.substr(span.begin, span.end - span.begin));
    // Views are made only now: appending may have moved the buffer.
    m_words.clear();
    for (const WordSpan& span : m_normalizedSpans)
        m_words.emplace_back(m_normalized.data() + span.begin, span.end - span.begin);
    return m_words;
}

std::u16string WordSplitter::normalize(std::u16string_view word) {
    m_normalized.clear();
    m_normalizedSpans.clear();
    appendNormalized(word);
    return m_normalized;
}

void WordSplitter::appendNormalized(std::u16string_view word) {
    // begin marks where this word starts in the shared buffer, so the span recorded at the end
    // covers only this word.
    const size_t begin = m_normalized.size();
    UErrorCode status = U_ZERO_ERROR;
    const auto* source = reinterpret_cast<const UChar*>(word.data());
    const auto length = static_cast<int32_t>(word.size());
    // Most words (Chinese, lower-case Latin) are already in normal form: copy them as they are.
    const int32_t done =
        unorm2_spanQuickCheckYes(normalizer(m_normalizer), source, length, &status);
    // A failed quick check also falls through to full normalisation.
    if (U_SUCCESS(status) && done == length) {
        m_normalized.append(word);
    } else {
        // Normalisation can grow a text (ﷺ becomes 18 characters); ask again when it did.
        size_t capacity = word.size() * 3 + 8;
        for (;;) {
            m_normalized.resize(begin + capacity);
            status = U_ZERO_ERROR;
            const int32_t written =
                unorm2_normalize(normalizer(m_normalizer), source, length,
                                 reinterpret_cast<UChar*>(m_normalized.data() + begin),
                                 static_cast<int32_t>(capacity), &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                // On overflow ICU reports the length it needs, so the next try fits exactly.
                capacity = static_cast<size_t>(written);
                continue;
            }
            // Any other failure truncates the buffer back to begin, so the failed word adds no
            // span.
            m_normalized.resize(U_SUCCESS(status) ? begin + static_cast<size_t>(written) : begin);
            break;
        }
    }
    // Case folding removes default-ignorable characters; a word made only of them is no word.
    if (m_normalized.size() > begin)
        m_normalizedSpans.push_back({begin, m_normalized.size()});
}

std::string wordToGbk(std::u16string_view word) {
    return Utf16ToGbk(word);
}

} // namespace lanzhou
