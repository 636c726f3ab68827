/*
 * Puts ICU's Chinese word break iterator behind Segmenter. The iterator is made once, in the
 * constructor. Each split points one reused UText at the caller's buffer, walks the boundaries and
 * keeps the spans whose rule status marks a word.
 */
#include "Segmenter.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <stdexcept>

namespace lanzhou {

namespace {

class IcuSegmenter final : public Segmenter {
public:
    IcuSegmenter() {
        UErrorCode status = U_ZERO_ERROR;
        m_iterator.reset(icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
        // A failed or null iterator is reported here, so split can assume an iterator exists.
        if (U_FAILURE(status) || !m_iterator)
            throw std::runtime_error(std::string("cannot make ICU's word break iterator: ") +
                                     u_errorName(status));
    }

    ~IcuSegmenter() override { utext_close(m_text); }

    void split(std::u16string_view text, std::vector<WordSpan>& words) override {
        words.clear();
        if (text.empty())
            return;
        UErrorCode status = U_ZERO_ERROR;
        // One UText reused for every text: opening it again only points it at the new buffer.
        m_text = utext_openUChars(m_text, text.data(), static_cast<int64_t>(text.size()), &status);
        m_iterator->setText(m_text, status);
        // When ICU cannot take the text, the words stay empty.
        if (U_FAILURE(status))
            return;
        // Each word runs from one boundary to the next, in UTF-16 code unit offsets of the
        // caller's text.
        int32_t begin = m_iterator->first();
        for (int32_t end = m_iterator->next(); end != icu::BreakIterator::DONE;
             begin = end, end = m_iterator->next()) {
            // Rule statuses below UBRK_WORD_NONE_LIMIT mark spaces and punctuation.
            if (m_iterator->getRuleStatus() >= UBRK_WORD_NONE_LIMIT)
                words.push_back({static_cast<size_t>(begin), static_cast<size_t>(end)});
        }
    }

private:
    std::unique_ptr<icu::BreakIterator> m_iterator;
    UText* m_text = nullptr;
};

} // namespace

std::unique_ptr<Segmenter> makeIcuSegmenter() {
    return std::make_unique<IcuSegmenter>();
}

} // namespace lanzhou
