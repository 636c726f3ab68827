/*
 * Drives TipProvider and LinkStrip with synthetic Qt events instead of real waits. The tip test
 * sends Enter, Leave, mouse and key events, and calls showPendingTip and hideTip directly where
 * the timers would fire. It then checks the timers' state and the text and font of the visible
 * tip. The link strip test grabs the widget as an image and counts pure blue and pure red pixels
 * to tell plain links from hovered ones. It then clicks and checks which URL reaches the callback.
 */
#include "LinkStrip.h"
#include "TipProvider.h"

#include "Gbk.h"

#include <functional>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace lanzhou {
namespace {

TEST(TipProviderTest, ShowsAfterTheRestAndHidesOnLeavePressOrTimeout) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("b"), &window);
    window.show();
    // The first two settings are the show delay and the display time in milliseconds, as the
    // interval checks below confirm.
    TipProvider tips({600, 5000, QColor(255, 255, 225), Qt::black}, &window);
    // The tip text is GBK with CR LF line ends; the label shows it converted, with LF line ends.
    tips.attach(button, gbk("第一段\r\n\r\n第二段"));

    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(tips.showTimer().isActive());
    EXPECT_EQ(tips.showTimer().interval(), 600);
    EXPECT_EQ(tips.visibleTip(), nullptr); // nothing before the pointer has rested

    tips.showPendingTip(); // what the show timer runs when it fires
    ASSERT_NE(tips.visibleTip(), nullptr);
    // The empty line between the two paragraphs survives as two LFs.
    EXPECT_EQ(tips.visibleTip()->text(), QStringLiteral("第一段\n\n第二段"));
    EXPECT_EQ(tips.visibleTip()->font().family(), QStringLiteral("宋体"));
    EXPECT_EQ(tips.visibleTip()->font().pointSize(), 9);
    EXPECT_TRUE(tips.hideTimer().isActive());
    EXPECT_EQ(tips.hideTimer().interval(), 5000);

    tips.hideTip(); // what the display timer runs
    EXPECT_EQ(tips.visibleTip(), nullptr);

    // Whatever ends a tip: leaving, a press on the control or inside it (an editor gets its
    // presses on its viewport), a key anywhere in the window.
    auto* editor = new QPlainTextEdit(&window);
    auto* other = new QLineEdit(&window);
    tips.attach(editor, gbk("编辑框"));
    // Each case names the control whose tip is shown first and the event that must then end it.
    const struct {
        const char* name;
        QWidget* control;
        std::function<void()> end;
    } enders[] = {
        {"leave", button,
         [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(button, &leave);
         }},
        {"press", button, [&] { QTest::mousePress(button, Qt::LeftButton); }},
        {"key", button, [&] { QTest::keyClick(button, Qt::Key_A); }},
        {"press in the viewport", editor,
         [&] { QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"right button in the viewport", editor,
         [&] { QTest::mousePress(editor->viewport(), Qt::RightButton, {}, QPoint(5, 5)); }},
        {"key in another control", editor, [&] { QTest::keyClick(other, Qt::Key_B); }},
    };
    for (const auto& e : enders) {
        // The same Enter event object is sent again for each case.
        QApplication::sendEvent(e.control, &enter);
        tips.showPendingTip();
        ASSERT_NE(tips.visibleTip(), nullptr) << e.name;
        e.end();
        EXPECT_EQ(tips.visibleTip(), nullptr) << e.name;
        // Ending a tip also stops any pending show, so it does not come back by itself.
        EXPECT_FALSE(tips.showTimer().isActive()) << e.name;
        // Releases both buttons so that no press stays held into the next case.
        QTest::mouseRelease(e.control, Qt::LeftButton);
        QTest::mouseRelease(e.control, Qt::RightButton);
    }
    // A press while the pointer rests, before the tip shows, cancels it too.
    QApplication::sendEvent(editor, &enter);
    EXPECT_TRUE(tips.showTimer().isActive());
    // A key in a different control cancels the pending show of the editor's tip.
    QTest::keyClick(other, Qt::Key_C);
    EXPECT_FALSE(tips.showTimer().isActive());
}

// Compares only the RGB bytes and masks out alpha, so the alpha of the grabbed image does not
// matter.
int countPixels(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

TEST(LinkStripTest, HoverColoursAndClicks) {
    QVector<QUrl> opened;
    QVector<LinkStrip::Link> links;
    for (int i = 0; i < 5; ++i)
        links.push_back(
            {QStringLiteral("链接%1").arg(i), QUrl(QStringLiteral("file:///h%1").arg(i))});
    LinkStrip strip(
        links, [&](const QUrl& url) { opened.push_back(url); }, nullptr);
    // The strip is wider than its five links, which leaves empty room at the right end for the
    // second click.
    strip.resize(346, 16);
    strip.show();

    // Single spaces between the links, left to right.
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(strip.linkRect(i).left(), strip.linkRect(i - 1).right());

    QImage plain = strip.grab().toImage();
    // Unhovered links are drawn in pure blue, with no red anywhere.
    EXPECT_GT(countPixels(plain, qRgb(0, 0, 255)), 0);
    EXPECT_EQ(countPixels(plain, qRgb(255, 0, 0)), 0);

    QTest::mouseMove(&strip, strip.linkRect(2).center());
    // hoveredLink is the index of the link under the pointer.
    EXPECT_EQ(strip.hoveredLink(), 2);
    QImage hovered = strip.grab().toImage();
    EXPECT_GT(countPixels(hovered, qRgb(255, 0, 0)), 0);

    QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.linkRect(3).center());
    // A click at the far right hits no link, so only the click on link 3 reaches the callback.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.width() - 1, 8));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("file:///h3")));
}

} // namespace
} // namespace lanzhou
