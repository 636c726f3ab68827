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
    };
    for (const Text& text : cases) {
        QTextDocument document;
        document.setPlainText(toEditorText(text));
        EXPECT_EQ(fromEditorText(document.toRawText()), text) << gbkToUtf8(text);
        EXPECT_EQ(fromQString(toQString(text)), text);
    }
}

} // namespace
} // namespace lanzhou
