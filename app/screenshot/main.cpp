// Takes the README's picture: the main window after a two-level crawl. Run it from a working
// folder with data/ prepared and http_proxy pointing at the stand-in (scripts/screenshot.sh).
#include "AppState.h"
#include "Fonts.h"
#include "MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lanzhou-screenshot OUTPUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    lanzhou::installFontSubstitutes();
    lanzhou::AppState state;
    bool finished = false;
    lanzhou::WindowSeams seams = lanzhou::WindowSeams::real();
    // The completion box would cover the window; note it and dismiss it instead.
    seams.showMessage = [&finished](const lanzhou::MessageRequest& request,
                                    std::function<void()> dismissed) {
        finished = finished || request.title == QStringLiteral("当前抓取工作完成");
        dismissed();
    };
    seams.openUrl = [](const QUrl&) {};
    lanzhou::MainWindow window(state, std::move(seams));
    window.startUp();
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("开始抓取"))->click();

    QElapsedTimer timer;
    timer.start();
    while (!finished && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    window.drainQueuedOps();
    QApplication::processEvents();
    if (!finished) {
        std::fprintf(stderr, "the crawl did not finish\n");
        return 1;
    }
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    window.shutDown();
    return saved ? 0 : 1;
}
