#include "ConfigWindow.h"

#include "Configuration.h"
#include "Gbk.h"
#include "QtText.h"
#include "Storage.h"
#include "TipProvider.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>

namespace lanzhou {

namespace {

// Outer size of the window, frame included.
constexpr int kOuterWidth = 200;
constexpr int kOuterHeight = 437;
constexpr int kFrame = 3;
constexpr int kTitle = 23;

QLabel* makeLabel(const char* text, QColor colour, QWidget* parent, QRect place) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

ConfigWindow::ConfigWindow(const Text& path, MessageBox box, QWidget* parent)
    : QDialog(parent), m_path(path), m_box(std::move(box)) {
    setObjectName(QStringLiteral("软件配置界面"));
    setWindowTitle(QStringLiteral("软件配置界面"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    // The title bar and frame come out of the outer size: a common frame of 3 px a side and a
    // title bar of 23 px above the top frame.
    setFixedSize(kOuterWidth - 2 * kFrame, kOuterHeight - kTitle - 2 * kFrame);

    auto* group = new QGroupBox(QStringLiteral("分类名称设置"), this);
    group->setObjectName(QStringLiteral("分组框1"));
    group->setGeometry(3, 8, 188, 394);
    // The caption is the title subcontrol: opened from the main window, that window's rule for
    // it would reach in here and make it black.
    group->setStyleSheet(QStringLiteral(
        "QGroupBox { color: rgb(96, 96, 96); } QGroupBox::title { color: rgb(96, 96, 96); }"));

    makeLabel("这里共有 23 行 不能多也不能少", QColor(0, 0, 255), group, QRect(3, 17, 178, 16))
        ->setObjectName(QStringLiteral("标签1"));
    makeLabel("前 3 行，不要动", QColor(128, 0, 0), this, QRect(8, 42, 178, 16))
        ->setObjectName(QStringLiteral("标签2"));
    makeLabel("4 - 23行分别依次 是分类的名称", QColor(0, 0, 96), this, QRect(8, 61, 178, 16))
        ->setObjectName(QStringLiteral("标签3"));

    m_editor = new QPlainTextEdit(group);
    m_editor->setObjectName(QStringLiteral("配制编辑框"));
    m_editor->setGeometry(3, 80, 180, 310);
    m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    m_editor->setPalette(palette);

    // A colour scheme of its own, so these tips are told apart from the main window's.
    m_tips =
        new TipProvider({600, 3000, QColor(0xE8, 0xF4, 0xE8), QColor(0x2E, 0x75, 0x4F)}, group);
    m_tips->setObjectName(QStringLiteral("气球提示框"));

    // Every change saves the whole file: typing, pasting, deleting, and the fill below.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ConfigWindow::save);

    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr)
        move(screen->availableGeometry().center() - rect().center());
    fill();
}

void ConfigWindow::fill() {
    m_tips->attach(m_editor, gbk("修改后关闭自动保存\r\n\r\n千万要随意修改否则程序会出错！"));
    // The hold makes the save raised by filling fail, so opening never rewrites the file.
    FileHold hold;
    ReadOutcome outcome{};
    const Text text = ReadWholeFile(m_path, &hold, &outcome);
    // An existing file that could not be read is not what the editor shows: never save over it.
    m_notLoaded = outcome == ReadOutcome::Unreadable;
    m_filling = true;
    m_editor->setPlainText(toEditorText(text));
    m_filling = false;
    hold.release();
}

void ConfigWindow::save() {
    // The save raised by filling fails on purpose (the file is held) and loses no edit.
    if (m_notLoaded) {
        m_unsaved = !m_filling;
        return;
    }
    const Text text = fromEditorText(m_editor->document()->toRawText());
    if (WriteWholeFile(m_path, text)) {
        ++m_savesDone;
        m_unsaved = false;
    } else if (!m_filling) {
        m_unsaved = true;
    }
}

void ConfigWindow::checkLineCount() {
    const int lines = static_cast<int>(SplitLines(ReadWholeFile(m_path)).size());
    if (lines == ConfigurationLineCount) {
        m_box(gbk("配制文件已经保存！\r\n\r\n重启软件即可生效！"), gbk("配制文件保存成功！"),
              MessageButtons::Ok);
        return;
    }
    m_box(wrongLineCountText(lines), wrongLineCountTitle(), MessageButtons::YesNoCancel);
}

void ConfigWindow::reject() {
    close();
}

void ConfigWindow::closeEvent(QCloseEvent* event) {
    // Esc, Alt+F4 and the close button all end here once; the answer never keeps it open.
    if (!m_checked) {
        m_checked = true;
        if (m_unsaved)
            save();
        // Counting the old lines on disk would call an unsaved edit saved.
        if (m_unsaved)
            m_box(saveFailedText(), saveFailedTitle(), MessageButtons::Ok);
        else
            checkLineCount();
    }
    event->accept();
    QDialog::done(QDialog::Rejected);
}

void ConfigWindow::openModal(const Text& path, MessageBox box, QWidget* parent) {
    ConfigWindow window(path, std::move(box), parent);
    window.exec();
}

} // namespace lanzhou
