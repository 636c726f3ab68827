/*
 * Supplies the real implementations behind WindowSeams: the system clipboard, the desktop browser,
 * Qt message boxes and the configuration window. Message boxes are built by makeBox and shown
 * blocking for requests from the user-interface thread, or non-blocking for workers, which learn
 * the box is closed through the dismissed callback.
 */
#include "Seams.h"

#include "ConfigWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>

namespace lanzhou {

namespace {

QMessageBox* makeBox(const MessageRequest& request) {
    const auto buttons = request.buttons == MessageButtons::YesNoCancel
                             ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                             : QMessageBox::StandardButtons(QMessageBox::Ok);
    // No owner window, no icon; CR LF pairs are the text's line breaks.
    auto* box = new QMessageBox(QMessageBox::NoIcon, request.title, QString(), buttons);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString(request.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return box;
}

void showRealMessage(const MessageRequest& request, std::function<void()> dismissed) {
    QMessageBox* box = makeBox(request);
    if (request.modal) {
        // exec runs a nested event loop, so dismissed runs only after the box is closed and
        // deleted.
        box->exec();
        delete box;
        dismissed();
        return;
    }
    // A worker's box leaves the main window usable; the worker waits for `dismissed`.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QMessageBox::finished, box, [dismissed] { dismissed(); });
    box->show();
}

} // namespace

WindowSeams WindowSeams::real() {
    WindowSeams seams;
    seams.setClipboardText = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr)
            return false;
        clipboard->setText(text);
        return true;
    };
    seams.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    seams.showMessage = showRealMessage;
    seams.openConfigurationWindow = [](QWidget* parent, const Text& path,
                                       ConfigWindow::MessageBox box) {
        ConfigWindow::openModal(path, std::move(box), parent);
    };
    return seams;
}

} // namespace lanzhou
