#include "QtText.h"

#include "Gbk.h"

namespace lanzhou {

namespace {

// Private characters just below the block Gbk.h keeps for raw bytes; they stand for the few
// characters the text document would otherwise turn into line breaks.
constexpr char32_t kLoneCr = 0x10FD0D;
constexpr char32_t kLoneLf = 0x10FD0A;
constexpr char32_t kLineSeparator = 0x10FD28;
constexpr char32_t kParagraphSeparator = 0x10FD29;

} // namespace

QString toQString(std::string_view text) {
    const std::u16string wide = GbkToUtf16(text);
    return QString(reinterpret_cast<const QChar*>(wide.data()),
                   static_cast<qsizetype>(wide.size()));
}

Text fromQString(const QString& text) {
    return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size())));
}

QString toEditorText(std::string_view text) {
    const std::u16string plain = GbkToUtf16(text);
    const size_t n = plain.size();
    // Counted first, so the text is written once into a string of the right size: a CR LF
    // becomes one line break, the four characters below two units each.
    qsizetype size = 0;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = plain[i];
        if (c == u'\r' && i + 1 < n && plain[i + 1] == u'\n') {
            ++size;
            ++i;
        } else {
            const bool replaced = c == u'\r' || c == u'\n' || c == QChar::LineSeparator ||
                                  c == QChar::ParagraphSeparator;
            size += replaced ? 2 : 1;
        }
    }
    QString out(size, Qt::Uninitialized);
    QChar* to = out.data();
    auto put = [&to](char32_t code) {
        *to++ = QChar::highSurrogate(code);
        *to++ = QChar::lowSurrogate(code);
    };
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = plain[i];
        if (c == u'\r' && i + 1 < n && plain[i + 1] == u'\n') {
            *to++ = QChar(u'\n');
            ++i;
        } else if (c == u'\r') {
            put(kLoneCr);
        } else if (c == u'\n') {
            put(kLoneLf);
        } else if (c == QChar::LineSeparator) {
            put(kLineSeparator);
        } else if (c == QChar::ParagraphSeparator) {
            put(kParagraphSeparator);
        } else {
            *to++ = QChar(c);
        }
    }
    return out;
}

Text fromEditorText(const QString& raw) {
    QString plain;
    plain.reserve(raw.size() + raw.size() / 16);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n') {
            plain.append(u"\r\n");
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < raw.size() && raw[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, raw[i + 1]);
            const char16_t* replacement = nullptr;
            if (code == kLoneCr)
                replacement = u"\r";
            else if (code == kLoneLf)
                replacement = u"\n";
            else if (code == kLineSeparator)
                replacement = u"\u2028";
            else if (code == kParagraphSeparator)
                replacement = u"\u2029";
            if (replacement != nullptr) {
                plain.append(QChar(*replacement));
                ++i;
                continue;
            }
        }
        plain.append(c);
    }
    return fromQString(plain);
}

} // namespace lanzhou
