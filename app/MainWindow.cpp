/*
 * Builds the fixed-size main window and wires its editors, combos, radio buttons and buttons to
 * the category handler and the free functions that act on the application state. The window is
 * also the interface workers use: setText, appendText, readText and showMessage run directly on
 * the UI thread and otherwise go through m_queue. The queue is given wakeUi, which posts
 * drainQueuedOps to the event loop, and each drain applies queued operations within a time budget
 * and then flushes the editors' deferred appends. The expected order is the constructor, then
 * startUp, then closeEvent emitting closed, then shutDown applying whatever the queue still holds.
 */
#include "MainWindow.h"

#include "Configuration.h"
#include "Crawl.h"
#include "Gbk.h"
#include "KeywordEditor.h"
#include "LinkStrip.h"
#include "Links.h"
#include "ListCombo.h"
#include "QtText.h"
#include "Refine.h"
#include "Storage.h"
#include "TipProvider.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <climits>

namespace lanzhou {

namespace {

// This is the framed window's outer size, used only to centre it on the primary screen; the client
// area is set separately from MainClientWidth and MainClientHeight.
constexpr int kOuterWidth = 600;
constexpr int kOuterHeight = 500;
// How long one turn of the event loop may spend on queued worker operations before input and
// painting get their turn.
constexpr auto kDrainBudget = std::chrono::milliseconds(40);

// Every caption literal in this file is UTF-8 source text, and this turns it into a QString.
QString ui(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A push button that acts the moment the left button goes down, never from the keyboard.
class PressButton : public QPushButton {
public:
    PressButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}
    std::function<void()> onLeftPress;

protected:
    // onLeftPress runs on the press itself. If the left button is already up once it returns, the
    // base press is skipped so the button is not drawn stuck down.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onLeftPress) {
            onLeftPress();
            // A modal window may have taken the release; a press delivered now would leave the
            // button drawn down.
            if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
                return;
        }
        QPushButton::mousePressEvent(event);
    }
};

// Both roles are set so that labels (WindowText) and radio buttons (ButtonText) take the colour.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    widget->setPalette(colours);
}

QFont songFont() {
    QFont font(ui("宋体"));
    // A pixel size rather than a point size keeps the text at 12 pixels whatever the screen's DPI.
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

QLabel* makeLabel(const QString& name, const QString& caption, QWidget* parent, QRect place,
                  const QColor& colour) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(label, colour);
    return label;
}

// Each list item of the combos stands one pixel taller than the font's normal item height.
class TallerItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Adds exactly one pixel to the height of each list item, leaving the width as the style gives
    // it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);
    }
};

// The items run from first to last in steps of step: 1, 15, 1 gives "1" to "15", and 1000, 9000,
// 1000 gives nine items. The current index and edit text start empty, so the field shows nothing
// until something fills it.
ListCombo* makeCombo(const QString& name, QWidget* parent, QRect place, int first, int last,
                     int step) {
    auto* combo = new ListCombo(parent);
    combo->setObjectName(name);
    combo->setGeometry(place);
    for (int value = first; value <= last; value += step)
        combo->addItem(QString::number(value));
    combo->setItemDelegate(new TallerItems(combo));
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    combo->setCursor(Qt::PointingHandCursor);
    // The field is as narrow as the original's; a 4-digit delay must fit in it.
    combo->lineEdit()->setTextMargins(0, 0, 0, 0);
    combo->setStyleSheet(QStringLiteral("QComboBox { padding-left: 1px; font-size: 11px; }"));
    return combo;
}

QPushButton* makeButton(QPushButton* button, const QString& name, QRect place) {
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The constructing thread is recorded as the UI thread. The clipboard callback given to
// m_categories reports failure when there is no clipboard seam, and otherwise returns the seam's
// result.
MainWindow::MainWindow(AppState& state, WindowSeams seams, QWidget* parent)
    : QWidget(parent), m_state(state), m_seams(std::move(seams)),
      m_uiThread(std::this_thread::get_id()), m_queue([this] { wakeUi(); }),
      m_categories(state, *this, [this](const Text& text) {
          return m_seams.setClipboardText && m_seams.setClipboardText(toQString(text));
      }) {
    setObjectName(ui("主窗口"));
    setWindowTitle(ui(" 澜舟 工具 -- 青禾 V1.3"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(MainClientWidth, MainClientHeight);
    QPalette colours = palette();
    // The window background takes the button colour, and autofill is needed for that colour to be
    // painted.
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    // The frame line runs through the middle of the caption, as the places of the controls
    // inside the groups assume.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid rgb(160, 160, 160); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
        " padding: 0 2px; color: black; }"));
    buildControls();
    connectEvents();
    // Centring uses the outer size, so the frame rather than just the client area sits centred in
    // the available geometry.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint centre = screen->availableGeometry().center();
        move(centre.x() - kOuterWidth / 2, centre.y() - kOuterHeight / 2);
    }
}

MainWindow::~MainWindow() = default;

// Every geometry here is an absolute pixel rectangle in the parent's coordinates; no layouts are
// used.
void MainWindow::buildControls() {
    const QColor labelGrey(96, 96, 96);
    const QColor noteBlue(46, 117, 143);

    m_seedGroup = new QGroupBox(ui("输入核心 种子关键词"), this);
    m_seedGroup->setObjectName(ui("分组框1"));
    m_seedGroup->setGeometry(2, 6, 208, 350);
    m_seedEditor = new KeywordEditor(ui("关键词编辑框"), m_seedGroup);
    m_seedEditor->setGeometry(3, 16, 202, 331);

    m_resultsGroup = new QGroupBox(ui("括展关键词 抓取结果"), this);
    m_resultsGroup->setObjectName(ui("分组框2"));
    m_resultsGroup->setGeometry(368, 6, 224, 440);
    m_resultsEditor = new KeywordEditor(ui("一级结果框"), m_resultsGroup);
    m_resultsEditor->setGeometry(3, 16, 218, 421);

    m_settingsGroup = new QGroupBox(ui("相关设制项"), this);
    m_settingsGroup->setObjectName(ui("分组框3"));
    m_settingsGroup->setGeometry(214, 6, 150, 350);
    m_depthLabel = makeLabel(ui("层次标签"), ui("抓取深度层次(?)"), m_settingsGroup,
                             QRect(4, 23, 88, 20), labelGrey);
    m_depthLabel->setCursor(Qt::PointingHandCursor);
    m_depthCombo = makeCombo(ui("层次组合框"), m_settingsGroup, QRect(98, 23, 49, 20), 1, 15, 1);
    m_delayLabel = makeLabel(ui("延时标签"), ui("抓取延时(?)"), m_settingsGroup,
                             QRect(4, 46, 88, 20), labelGrey);
    m_delayLabel->setCursor(Qt::PointingHandCursor);
    m_delayCombo =
        makeCombo(ui("延时组合框"), m_settingsGroup, QRect(98, 46, 49, 20), 1000, 9000, 1000);
    // The category buttons fill two columns: odd n at x 4, even n at x 76, with rows 20 pixels
    // apart. For example, n = 5 lands at (4, 119) and n = 6 at (76, 119). Button n is stored at
    // index n - 1.
    for (int n = 1; n <= CategoryCount; ++n) {
        const QString name = ui("分类") + QString::number(n);
        auto* button = new QRadioButton(name, m_settingsGroup);
        button->setObjectName(name);
        button->setGeometry(n % 2 == 1 ? 4 : 76, 79 + 20 * ((n - 1) / 2), 68, 18);
        button->setCursor(Qt::PointingHandCursor);
        setTextColour(button, labelGrey);
        m_categoryButtons[static_cast<size_t>(n - 1)] = button;
    }
    // Category 1 starts selected.
    m_categoryButtons[0]->setChecked(true);
    // Only the settings button is a PressButton; connectEvents relies on this when it casts it.
    m_settingsButton = makeButton(new PressButton(ui("软件配置"), m_settingsGroup), ui("软件配置"),
                                  QRect(4, 289, 68, 24));
    m_filterButton = makeButton(new QPushButton(ui("结果提纯"), m_settingsGroup), ui("结果提纯"),
                                QRect(78, 289, 68, 24));
    m_dedupeButton = makeButton(new QPushButton(ui("去除重复"), m_settingsGroup), ui("去除重复"),
                                QRect(4, 320, 68, 24));
    m_dedupeButton->setFont(songFont());
    // The start button belongs to the window although it stands over the group's corner.
    m_startButton =
        makeButton(new QPushButton(ui("开始抓取"), this), ui("开始抓取"), QRect(292, 326, 68, 24));
    m_startButton->setFont(songFont());

    m_explanationGroup = new QGroupBox(ui("说明"), this);
    m_explanationGroup->setObjectName(ui("分组框4"));
    m_explanationGroup->setGeometry(2, 359, 362, 85);
    makeLabel(ui("标签1"), ui("配置好分类，输入核心种子关键词，设置抓取层数，抓取延时！"),
              m_explanationGroup, QRect(8, 12, 346, 16), noteBlue);
    makeLabel(ui("标签2"), ui("点击开始抓取，然后，你就可以把软件最小化放在一边了！"),
              m_explanationGroup, QRect(8, 29, 346, 16), noteBlue);
    makeLabel(ui("标签3"), ui("如果层数很深，可能会抓取上万，等到工作完成，会提醒你的！"),
              m_explanationGroup, QRect(8, 46, 346, 16), noteBlue);
    QVector<LinkStrip::Link> links;
    // Help addresses are resolved against the program's own folder, so the links point into the
    // help folder found for it.
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    for (const HelpLink& link : linkStripLinks())
        links.push_back({ui(link.caption), helpAddress(folder, link.page)});
    m_links = new LinkStrip(
        links,
        [this](const QUrl& address) {
            if (m_seams.openUrl)
                m_seams.openUrl(address);
        },
        m_explanationGroup);
    m_links->setObjectName(ui("简单超文本框"));
    m_links->setGeometry(8, 65, 346, 16);
    m_tips = new TipProvider({600, 5000, QColor(0xFF, 0xFF, 0xE1), QColor(0, 0, 0)}, this);
    m_tips->setObjectName(ui("气球提示框"));

    m_status = new QLineEdit(ui("当前状态： "), this);
    m_status->setObjectName(ui("当前状态"));
    m_status->setGeometry(-2, 449, 598, 18);
    // This lifts QLineEdit's default maximum length so that status appends are not cut short.
    m_status->setMaxLength(INT_MAX);
    m_status->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid rgb(160, 160, 160); color: rgb(128, 128, 128); "
        "background: palette(button); }"));
}

void MainWindow::connectEvents() {
    auto& categories = m_categories;
    // The handlers capture m_categories by reference, so the editor callbacks act on this window's
    // category handler.
    m_seedEditor->setChangeHandler(
        [&categories](const EditorChange& change) { categories.SaveSeedEditor(change); });
    m_resultsEditor->setChangeHandler(
        [&categories](const EditorChange& change) { categories.SaveResultsEditor(change); });
    m_seedEditor->setPressHandler([&categories] { categories.ShowSeedEditorHint(); });
    m_resultsEditor->setPressHandler([&categories] { categories.ShowResultsEditorHint(); });
    m_seedEditor->setDoubleClickHandler([&categories] { categories.CopySeedEditor(); });
    m_resultsEditor->setDoubleClickHandler([&categories] { categories.CopyResultsEditor(); });

    // Each radio button passes its own 1-based number, captured by value.
    for (int n = 1; n <= CategoryCount; ++n)
        connect(m_categoryButtons[static_cast<size_t>(n - 1)], &QRadioButton::clicked, this,
                [&categories, n] { categories.ChooseCategory(n); });
    // Only a pick from the open list reaches the state, passing the picked item's text converted
    // to Text; typed text does not.
    connect(m_depthCombo, &ListCombo::picked, this, [this](int index) {
        DepthComboSelected(m_state, *this, fromQString(m_depthCombo->itemText(index)));
    });
    connect(m_delayCombo, &ListCombo::picked, this, [this](int index) {
        DelayComboSelected(m_state, *this, fromQString(m_delayCombo->itemText(index)));
    });
    connect(m_startButton, &QPushButton::clicked, this,
            [this] { StartCrawl(m_state, *this, m_seams.crawl); });
    connect(m_filterButton, &QPushButton::clicked, this, [this] { StartSeedFilter(*this); });
    connect(m_dedupeButton, &QPushButton::clicked, this, [this] { StartDuplicateRemoval(*this); });
    // Deferred appends are put into the widgets before the configuration window opens, for the
    // same reason showMessage flushes before a modal box.
    static_cast<PressButton*>(m_settingsButton)->onLeftPress = [this] {
        flushAppends();
        if (m_seams.openConfigurationWindow)
            m_seams.openConfigurationWindow(
                this, m_state.configurationPath(),
                [this](const Text& text, const Text& title, MessageButtons buttons) {
                    showMessage(text, title, buttons);
                });
    };
    // Esc closes the window whichever control has the focus; the editors keep Enter.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut makes Esc work wherever the focus sits inside this window.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

// Each tip is converted from UTF-8 to GBK text before it is attached. startUp calls this, not the
// constructor.
void MainWindow::attachTips() {
    const std::pair<QWidget*, const char*> tips[] = {
        {m_depthLabel, "一般情况下选择1-2层即可抓取很多了！"},
        {m_delayLabel,
         "这是和搜搜官方系统网站的 链接延时设置\r\n\r\n1000=1秒，一般的网速 2-5秒比较合适！"},
        {m_settingsButton, "此功能用于设制二十项关键词分类的名称等！"},
        {m_filterButton, "分析抓取到的结果\r\n\r\n未包含种子关键词的将被过虑删除！"},
        {m_dedupeButton, "分析抓取到的结果，过虑重复的括展关键词！"},
        {m_startButton, "开始按照预设的种子进行抓取工作"},
        {m_seedEditor, "在此录入种子关键词\r\n\r\n一行一个！"},
        {m_resultsEditor, "鼠标左键双击，即可复制内容！"},
        {m_links, "点击下载更多实用软件！"},
    };
    for (const auto& [widget, tip] : tips)
        m_tips->attach(widget, gbk(tip));
}

// The state's paths are set before anything reads them, and the data folder is created before the
// default configuration is written into it. The configuration file therefore exists before
// LoadConfiguration, and the current category is loaded last.
void MainWindow::startUp() {
    const Text folder = WorkingFolder();
    m_state.setProgramFolder(folder);
    m_state.setConfigurationPath(dataPath(folder, "data/tarnis.txt"));
    m_state.setCategoryPaths(dataPath(folder, "data/zz-1.txt"), dataPath(folder, "data/jg-1.txt"));
    setText(Editor::Status, gbk("  当前状态： 欢迎使用青禾 澜舟工具，系统已经启动完毕！"));
    attachTips();
    // A first start brings its own data folder and settings; an existing file is never touched.
    ensureDataFolder(folder);
    writeDefaultConfigurationIfMissing(m_state.configurationPath());
    reportShortConfiguration(LoadConfiguration(m_state, *this));
    m_categories.LoadCurrentCategory();
}

void MainWindow::reportShortConfiguration(int lines) {
    // A configuration with at least the expected number of lines passes silently; a shorter one
    // reports its count in a box.
    if (lines >= ConfigurationLineCount)
        return;
    showMessage(wrongLineCountText(lines), wrongLineCountTitle(), MessageButtons::Ok);
}

// The event is always accepted. The closing help page opens only on the first close, only when
// there is an openUrl seam and only when the close did not come from closeForSignal, while closed
// is emitted once.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QWidget::closeEvent(event);
    // The window closes once; a second close request while the program ends changes nothing.
    if (m_closed)
        return;
    m_closed = true;
    if (m_seams.openUrl && !m_closingForSignal) {
        const std::string folder = QCoreApplication::applicationDirPath().toStdString();
        m_seams.openUrl(helpAddress(folder, closingPage()));
    }
    emit closed();
}

// The flag suppresses the closing help page for a close that comes from a signal.
void MainWindow::closeForSignal() {
    m_closingForSignal = true;
    close();
}

void MainWindow::shutDown() {
    // The window has gone: a box now would stand alone, with nothing to tell it belongs to.
    m_categories.reportFailuresOnStandardError();
    // closeAndFlush applies whatever is still queued, Append operations included, and those leave
    // deferred text that the next line puts into the widgets.
    m_queue.closeAndFlush([this](QueuedOp& op) { applyQueued(op); });
    flushAppends();
}

void MainWindow::flushAppends() {
    m_seedEditor->flushAppends();
    m_resultsEditor->flushAppends();
}

void MainWindow::wakeUi() {
    // This may be called from a worker thread; the queued connection runs the drain on this
    // object's thread.
    QMetaObject::invokeMethod(this, &MainWindow::drainQueuedOps, Qt::QueuedConnection);
}

void MainWindow::drainQueuedOps() {
    m_queue.drain([this](QueuedOp& op) { applyQueued(op); }, kDrainBudget);
    // One document insert and one scroll per turn instead of per append: nothing is painted and
    // no input arrives in between, and the texts and files were up to date after every append.
    flushAppends();
}

// Queued appends defer the widget update; the flush at the end of the drain turn puts them into
// the widgets.
void MainWindow::applyQueued(QueuedOp& op) {
    switch (op.kind) {
    case QueuedOp::Kind::Set:
        applySet(op.editor, op.text);
        break;
    case QueuedOp::Kind::Append:
        applyAppend(op.editor, op.text, true);
        break;
    case QueuedOp::Kind::Call:
        if (op.call)
            op.call();
        break;
    }
}

KeywordEditor* MainWindow::editor(Editor which) const {
    // Anything other than Seed maps to the results editor, Status included, so callers handle
    // Status before calling this.
    return which == Editor::Seed ? m_seedEditor : m_resultsEditor;
}

void MainWindow::applySet(Editor which, const Text& text) {
    if (which == Editor::Status) {
        m_status->setText(toQString(text));
        // Cursor position 0 keeps the start of a long status in view.
        m_status->setCursorPosition(0);
        return;
    }
    editor(which)->setGbkText(text);
}

void MainWindow::applyAppend(Editor which, const Text& text, bool deferWidget) {
    if (which == Editor::Status) {
        m_status->setText(m_status->text() + toQString(text));
        // end(false) moves the cursor to the end without selecting, which keeps the newest status
        // text visible.
        m_status->end(false);
        return;
    }
    editor(which)->appendGbkText(text, deferWidget);
}

Text MainWindow::readNow(Editor which) const {
    if (which == Editor::Status)
        return fromQString(m_status->text());
    return editor(which)->gbkText();
}

void MainWindow::runOnUi(const std::function<void()>& work) {
    if (onUiThread()) {
        work();
        return;
    }
    // Behind every operation the worker queued before, so it sees their effect.
    m_queue.callAndWait([&work](std::function<void()> finished) {
        work();
        finished();
    });
}

// result is filled inside runOnUi, which returns only after work has run on either path.
Text MainWindow::readText(Editor which) {
    Text result;
    runOnUi([this, which, &result] { result = readNow(which); });
    return result;
}

void MainWindow::setText(Editor which, const Text& text) {
    if (onUiThread()) {
        applySet(which, text);
        return;
    }
    m_queue.push(editorChange(QueuedOp::Kind::Set, which, text));
}

void MainWindow::appendText(Editor which, const Text& text) {
    if (onUiThread()) {
        // On the UI thread an append goes straight into the widget with deferWidget false, so a
        // caller reading the editor sees it at once.
        applyAppend(which, text, false);
        return;
    }
    m_queue.push(editorChange(QueuedOp::Kind::Append, which, text));
}

void MainWindow::showMessage(const Text& text, const Text& title, MessageButtons buttons) {
    // modal is true only on the UI thread. Without a showMessage seam the request is dropped and
    // nothing waits.
    MessageRequest request{toQString(text), toQString(title), buttons, onUiThread()};
    if (!m_seams.showMessage)
        return;
    if (request.modal) {
        // The box's own event loop lets the user see and edit the editors: they must be whole.
        flushAppends();
        m_seams.showMessage(request, [] {});
        return;
    }
    // From a worker, the seam runs on the UI thread behind the queued operations, and the worker
    // waits until the seam calls finished.
    m_queue.callAndWait([this, request](std::function<void()> finished) {
        m_seams.showMessage(request, std::move(finished));
    });
}

void MainWindow::setCategoryCaption(int category, const Text& caption) {
    // Categories outside 1..CategoryCount are ignored. The caption is captured by reference
    // because runOnUi waits for the work.
    if (category < 1 || category > CategoryCount)
        return;
    runOnUi([this, category, &caption] {
        m_categoryButtons[static_cast<size_t>(category - 1)]->setText(toQString(caption));
    });
}

void MainWindow::setComboText(Combo combo, const Text& text) {
    // Anything other than Combo::Depth targets the delay combo.
    QComboBox* target = combo == Combo::Depth ? m_depthCombo : m_delayCombo;
    runOnUi([target, &text] {
        target->setEditText(toQString(text));
        // Cursor position 0 shows the start of the text in the narrow field.
        target->lineEdit()->setCursorPosition(0);
    });
}

} // namespace lanzhou
