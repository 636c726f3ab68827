/*
 * Gives tests a real main window running in a temporary working folder, with every outside effect
 * (clipboard, opened links, message boxes, the configuration window, the crawl context) sent
 * through recorded seams. SetUp creates the data folder and changes into the temporary folder, so
 * the window's relative data paths land there; start() then builds the state and the window.
 * TearDown drains the window's queued operations before deleting it, then restores the old working
 * folder.
 */
#include "AppFixture.h"

#include "ConfigWindow.h"
#include "QtText.h"
#include "Worker.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>
#include <filesystem>
#include <unistd.h>

namespace lanzhou::test {

std::string fixtureConfiguration() {
    // Depth 2, delay 3000 and a description line come first, then twenty category names: 23 lines
    // in all.
    LineList lines{"2", "3000", gbk("说明行")};
    for (int n = 1; n <= 20; ++n)
        lines.push_back(gbk("类别") + IntToText(n));
    return JoinLines(lines);
}

void AppFixture::SetUp() {
    std::filesystem::create_directory(m_dir.file("data"));
    m_oldFolder = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
}

void AppFixture::TearDown() {
    if (m_window != nullptr) {
        // Queued operations are drained first so none runs on a deleted window; the state goes
        // after the window that was built on it.
        m_window->drainQueuedOps();
        delete m_window;
        delete m_state;
    }
    setWorkerStarter({});
    ASSERT_EQ(::chdir(m_oldFolder.c_str()), 0);
}

void AppFixture::put(const std::string& relative, const std::string& bytes) {
    writeFileBytes(m_dir.file(relative), bytes);
}

std::string AppFixture::bytesOf(const std::string& relative) const {
    return readFileBytes(m_dir.file(relative));
}

void AppFixture::start() {
    WindowSeams seams;
    seams.setClipboardText = [this](const QString& text) {
        // With the clipboard set to fail, nothing is recorded and the window sees a failed copy.
        if (!m_clipboardWorks)
            return false;
        m_clipboard.push_back(text);
        return true;
    };
    seams.openUrl = [this](const QUrl& url) { m_opened.push_back(url); };
    seams.showMessage = [this](const MessageRequest& request, std::function<void()> dismissed) {
        m_boxes.push_back(request);
        if (request.modal && m_whileModalBoxOpen)
            m_whileModalBoxOpen();
        // Boxes raised off the user-interface thread stay open while m_holdWorkerBoxes is set; a
        // test dismisses them later by calling the stored callbacks. Every other box is dismissed
        // at once.
        if (!request.modal && m_holdWorkerBoxes)
            m_pendingDismissals.push_back(std::move(dismissed));
        else
            dismissed();
    };
    seams.openConfigurationWindow = [this](QWidget* parent, const Text& path,
                                           ConfigWindow::MessageBox box) {
        ++m_configurationOpened;
        // Without m_realConfigurationWindow the press is only counted and no window opens.
        if (m_realConfigurationWindow)
            ConfigWindow::openModal(path, std::move(box), parent);
    };
    seams.crawl = m_crawl;
    m_state = new AppState;
    m_window = new MainWindow(*m_state, std::move(seams));
    m_window->startUp();
    m_window->show();
}

Text AppFixture::status() const {
    return fromQString(find<QLineEdit>("当前状态")->text());
}

bool AppFixture::waitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    // done is checked before the timeout, so a condition that already holds returns true at once;
    // with 10 seconds the loop gives up once more than 10000 ms have passed.
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace lanzhou::test
