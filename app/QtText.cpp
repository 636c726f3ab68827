#include "QtText.h"

#include "Gbk.h"

#include <algorithm>

namespace lanzhou {

namespace {

// The characters the text document would turn into line breaks (a lone CR or LF, the line and
// paragraph separators, and the two noncharacters it keeps for frames) stand in the editor as
// private characters of the block Gbk.h reserves, each at the offset of its low byte.
bool needsStandIn(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

char32_t standInFor(char16_t c) {
    return kStandInFirst + (c & 0xFF);
}

// The character a stand-in replaces, or 0 when `code` is none.
char16_t standInOriginal(char32_t code) {
    if (code < kStandInFirst || code > kStandInLast)
        return 0;
    const auto low = static_cast<char16_t>(code - kStandInFirst);
    for (const char16_t c :
         {u'\r', u'\n', char16_t(0x2028), char16_t(0x2029), char16_t(0xFDD0), char16_t(0xFDD1)}) {
        if ((c & 0xFF) == low)
            return c;
    }
    return 0;
}

bool endsText(QChar c) {
    return c == QChar(u'\0') || c == QChar(0x1A);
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
            size += needsStandIn(c) ? 2 : 1;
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
        } else if (needsStandIn(c)) {
            put(standInFor(c));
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
            const char16_t original = standInOriginal(QChar::surrogateToUcs4(c, raw[i + 1]));
            if (original != 0) {
                plain.append(QChar(original));
                ++i;
                continue;
            }
        }
        plain.append(c);
    }
    return fromQString(plain);
}

Text withoutTextEnds(std::string_view text) {
    Text out;
    out.reserve(text.size());
    // Neither byte is ever part of a GBK or GB18030 character, so each is a character of its own.
    for (const char c : text) {
        if (c != '\0' && c != '\x1A')
            out.push_back(c);
    }
    return out;
}

QString withoutTextEnds(const QString& text) {
    if (std::none_of(text.begin(), text.end(), endsText))
        return text;
    QString out = text;
    out.removeIf(endsText);
    return out;
}

} // namespace lanzhou
