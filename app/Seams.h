#pragma once

#include "Source.h"
#include "Text.h"
#include "WindowOps.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

namespace lanzhou {

/// A message box to show.
struct MessageRequest {
    QString text;
    QString title;
    MessageButtons buttons = MessageButtons::Ok;
    /// True for a box raised on the user-interface thread: it blocks the windows until closed.
    bool modal = true;
};

/// Every side effect of the main window that leaves the process or waits for the user, so
/// tests can stand in for them.
struct WindowSeams {
    /// Puts a text on the clipboard; true on success.
    std::function<bool(const QString&)> setClipboardText;
    /// Opens a web page without waiting; failures are ignored.
    std::function<void(const QUrl&)> openUrl;
    /// Shows a box and runs `dismissed` once the user has closed it (a modal box may simply
    /// return when closed, after running it).
    std::function<void(const MessageRequest&, std::function<void()> dismissed)> showMessage;
    /// Opens the configuration window on the file at `path` modally over `parent`, showing its
    /// boxes with `box`, and returns when it is closed.
    std::function<void(QWidget* parent, const Text& path,
                       std::function<void(const Text&, const Text&, MessageButtons)> box)>
        openConfigurationWindow;
    /// The crawl's source, sleep and HTTP settings; the original service when null.
    std::shared_ptr<const CrawlContext> crawl;

    /// The real clipboard, browser, message boxes and configuration window.
    static WindowSeams real();
};

} // namespace lanzhou
