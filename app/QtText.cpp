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

void appendCodePoint(QString& out, char32_t c) {
    if (c < 0x10000) {
        out.append(QChar(static_cast<char16_t>(c)));
    } else {
        out.append(QChar::highSurrogate(c));
        out.append(QChar::lowSurrogate(c));
    }
}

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
    const QString plain = toQString(text);
    QString out;
    out.reserve(plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain[i];
        if (c == u'\r' && i + 1 < plain.size() && plain[i + 1] == u'\n') {
            out.append(QChar(u'\n'));
            ++i;
        } else if (c == u'\r') {
            appendCodePoint(out, kLoneCr);
        } else if (c == u'\n') {
            appendCodePoint(out, kLoneLf);
        } else if (c == QChar::LineSeparator) {
            appendCodePoint(out, kLineSeparator);
        } else if (c == QChar::ParagraphSeparator) {
            appendCodePoint(out, kParagraphSeparator);
        } else {
            out.append(c);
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
