#pragma once

#include "AppState.h"
#include "Gbk.h"
#include "KeywordEditor.h"
#include "MainWindow.h"
#include "TempDir.h"

#include <QApplication>
#include <QString>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace lanzhou::test {

/// A main window started in a temporary working folder, with every seam recorded.
class AppFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes a fixture file under the working folder.
    void put(const std::string& relative, const std::string& bytes);
    /// The bytes of a file under the working folder.
    std::string bytesOf(const std::string& relative) const;
    /// Creates the window and runs its created handler.
    void start();
    /// The child named `name` of type W; fails the test when there is none.
    template <typename W> W* find(const char* name) const {
        W* widget = m_window->findChild<W*>(QString::fromUtf8(name));
        if (widget == nullptr)
            ADD_FAILURE() << "no control named " << name;
        return widget;
    }
    KeywordEditor* seedEditor() const { return find<KeywordEditor>("关键词编辑框"); }
    KeywordEditor* resultsEditor() const { return find<KeywordEditor>("一级结果框"); }
    /// The status line's text as GBK.
    Text status() const;
    /// Runs the event loop until `done` holds or `seconds` pass; false on timeout.
    template <typename Done> bool waitFor(Done&& done, double seconds = 10) {
        return waitUntil(std::function<bool()>(std::forward<Done>(done)), seconds);
    }

    TempDir m_dir;
    std::string m_oldFolder;
    AppState* m_state = nullptr;
    MainWindow* m_window = nullptr;
    std::vector<MessageRequest> m_boxes;
    std::vector<std::function<void()>> m_pendingDismissals;
    bool m_holdWorkerBoxes = false;
    /// Runs while a box raised on the user-interface thread is open, as the user reads it.
    std::function<void()> m_whileModalBoxOpen;
    std::vector<QUrl> m_opened;
    std::vector<QString> m_clipboard;
    bool m_clipboardWorks = true;
    int m_configurationOpened = 0;
    /// When set before `start()`, the settings button opens the real configuration window.
    bool m_realConfigurationWindow = false;
    /// When set before `start()`, the window's crawls use this context.
    std::shared_ptr<const CrawlContext> m_crawl;

private:
    bool waitUntil(const std::function<bool()>& done, double seconds);
};

/// The default 23-line configuration used by the fixtures: depth 2, delay 3000, named categories.
std::string fixtureConfiguration();

} // namespace lanzhou::test
