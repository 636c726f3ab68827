#include "AppFixture.h"
#include "ConfigWindow.h"
#include "QtText.h"
#include "TipProvider.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <thread>

namespace lanzhou::test {
namespace {

class ConfigWindowInAppTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        put("data/tarnis.txt", fixtureConfiguration());
        put("data/zz-1.txt", "seed\r\n");
        put("data/jg-1.txt", "r1\r\n");
        m_realConfigurationWindow = true;
    }
};

// The window opens on the press, modally; the main window takes no input, while a worker's
// appends still reach the results editor and its file; closing checks the lines and returns.
TEST_F(ConfigWindowInAppTest, OpensModallyWhileWorkersGoOn) {
    start();
    bool checked = false;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<ConfigWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isModal());
        EXPECT_EQ(window->parentWidget(), m_window);
        EXPECT_TRUE(window->tips()->hideTimer().interval() == 3000);

        std::thread worker([this] { m_window->appendText(Editor::Results, "r2\r\n"); });
        worker.join();
        EXPECT_TRUE(waitFor([&] { return bytesOf("data/jg-1.txt") == "r1\r\nr2\r\n"; }));
        EXPECT_EQ(fromQString(resultsEditor()->toPlainText()), "r1\nr2\n");

        // A click on the main window goes nowhere while the configuration window is open.
        auto* category3 = find<QRadioButton>("分类3");
        const QPoint at = category3->mapTo(m_window, category3->rect().center());
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        EXPECT_FALSE(category3->isChecked());
        checked = true;
        QTest::keyClick(window->editor(), Qt::Key_Escape);
    });
    QTest::mousePress(find<QPushButton>("软件配置"), Qt::LeftButton);
    EXPECT_TRUE(checked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_EQ(m_boxes.back().title, QStringLiteral("配制文件保存成功！"));
    EXPECT_EQ(bytesOf("data/tarnis.txt"), fixtureConfiguration());
    QTest::mouseRelease(find<QPushButton>("软件配置"), Qt::LeftButton);

    // Once it is closed, the same click reaches the main window again.
    auto* category3 = find<QRadioButton>("分类3");
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {},
                      category3->mapTo(m_window, category3->rect().center()));
    QApplication::processEvents();
    EXPECT_TRUE(category3->isChecked());
}

// The darkest pixel of the group box's caption; antialiasing only ever lightens the text colour.
QColor darkestCaptionPixel(QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect caption = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                         QStyle::SC_GroupBoxLabel, group);
    const QImage image = group->grab().toImage();
    QColor darkest(255, 255, 255);
    for (int y = caption.top(); y <= caption.bottom(); ++y)
        for (int x = caption.left(); x <= caption.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() + pixel.green() + pixel.blue() <
                darkest.red() + darkest.green() + darkest.blue())
                darkest = pixel;
        }
    return darkest;
}

// Opened from the main window, whose own group captions are black, the configuration window's
// group caption keeps its grey.
TEST_F(ConfigWindowInAppTest, GroupCaptionIsGreyWhenOpenedFromTheMainWindow) {
    start();
    QColor darkest;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<ConfigWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        auto* group = window->findChild<QGroupBox*>(QStringLiteral("分组框1"));
        ASSERT_NE(group, nullptr);
        darkest = darkestCaptionPixel(group);
        QTest::keyClick(window->editor(), Qt::Key_Escape);
    });
    QTest::mousePress(find<QPushButton>("软件配置"), Qt::LeftButton);
    QTest::mouseRelease(find<QPushButton>("软件配置"), Qt::LeftButton);
    ASSERT_TRUE(darkest.isValid());
    // Text was drawn (darker than the background), and nothing darker than 96, 96, 96.
    EXPECT_LT(darkest.red(), 200);
    EXPECT_GE(darkest.red(), 96);
    EXPECT_EQ(darkest.red(), darkest.green());
    EXPECT_EQ(darkest.red(), darkest.blue());
    // The main window's own captions stay black, for comparison.
    EXPECT_LT(darkestCaptionPixel(find<QGroupBox>("分组框1")).red(), 96);
}

TEST_F(ConfigWindowInAppTest, MainWindowTipsHaveTheirOwnTimingAndColours) {
    start();
    EXPECT_EQ(m_window->tips()->showTimer().interval(), 600);
    EXPECT_EQ(m_window->tips()->hideTimer().interval(), 5000);
    ConfigWindow config(
        m_state->configurationPath(), [](auto&&...) {}, m_window);
    EXPECT_EQ(config.tips()->showTimer().interval(), 600);
    EXPECT_EQ(config.tips()->hideTimer().interval(), 3000);
    EXPECT_NE(config.tips()->style().background, m_window->tips()->style().background);
}

TEST_F(ConfigWindowInAppTest, ComboItemsAreOnePixelTaller) {
    start();
    for (const char* name : {"层次组合框", "延时组合框"}) {
        auto* combo = find<QComboBox>(name);
        QStyleOptionViewItem option;
        option.initFrom(combo->view());
        const QModelIndex index = combo->model()->index(0, 0);
        QStyledItemDelegate plain;
        EXPECT_EQ(combo->itemDelegate()->sizeHint(option, index).height(),
                  plain.sizeHint(option, index).height() + 1)
            << name;
    }
}

} // namespace
} // namespace lanzhou::test
