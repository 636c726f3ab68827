#include "QtText.h"

#include "Gbk.h"

#include <QTextDocument>
#include <gtest/gtest.h>

namespace lanzhou {
namespace {

TEST(QtTextTest, EditorTextRoundTripsThroughADocument) {
    const Text cases[] = {
        "",
        "\r\n",
        "a\r\nb\r\n",
        "lone\rcr\nlf\n\r",
        gbk("中文\r\n") + "\xFF\x80\x81",
        "\xE2\x80\xA8", // not GBK: raw bytes
        Utf16ToGbk(u"line\u2028sep\u2029para\u00A0nbsp\tTab"),
        // Noncharacters a document takes for block breaks.
        "a\x84\x30\xFA\x32"
        "b\x84\x30\xFA\x33"
        "c\r\nd",
        // The four-byte forms of the code points that stand in for a lone CR and LF, U+2028
        // and U+2029 in the editor.
        "p\xE3\x31\xCD\x31\xE3\x31\xCC\x38\xE3\x31\xCF\x38\xE3\x31\xCF\x39q\r\n",
    };
    for (const Text& text : cases) {
        QTextDocument document;
        document.setPlainText(toEditorText(text));
        // One block per line: only a CR LF breaks one.
        int breaks = 0;
        for (size_t at = text.find("\r\n"); at != Text::npos; at = text.find("\r\n", at + 2))
            ++breaks;
        EXPECT_EQ(document.blockCount(), breaks + 1) << gbkToUtf8(text);
        EXPECT_EQ(fromEditorText(document.toRawText()), text) << gbkToUtf8(text);
        EXPECT_EQ(fromQString(toQString(text)), text);
    }
}

} // namespace
} // namespace lanzhou
