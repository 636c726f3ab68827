#include "AppState.h"
#include "Fonts.h"
#include "MainWindow.h"
#include "Termination.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    lanzhou::installFontSubstitutes();
    // Detached workers may still use the state and the window operations while the process
    // ends, so neither is ever destroyed.
    auto* state = new lanzhou::AppState;
    auto* window = new lanzhou::MainWindow(*state, lanzhou::WindowSeams::real());
    QObject::connect(window, &lanzhou::MainWindow::closed, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    lanzhou::closeOnTerminationSignals(window);
    window->startUp();
    window->show();
    const int code = application.exec();
    // Every append a worker was told is done reaches its file; then the process ends without
    // running destructors under the workers' feet.
    window->shutDown();
    std::fflush(nullptr);
    std::quick_exit(code);
}
