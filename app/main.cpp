#include "AppState.h"
#include "Fonts.h"
#include "MainWindow.h"
#include "StartOptions.h"
#include "Termination.h"
#include "Version.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> argumentsAfterProgram(int argc, char* argv[]) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// --help and --version print and end the program; true when one of them was given.
bool answeredAtOnce(const lanzhou::StartOptions& options) {
    if (options.help)
        std::fputs(lanzhou::startOptionsHelp().c_str(), stdout);
    else if (options.version)
        std::printf("lanzhou %s\n", lanzhou::kVersion);
    return options.help || options.version;
}

// The crawl context `options` asks for; false after saying on stderr why the source is wrong.
bool chooseSource(const lanzhou::StartOptions& options,
                  std::shared_ptr<const lanzhou::CrawlContext>* context) {
    std::string error;
    if (lanzhou::crawlContextFor(options, context, &error))
        return true;
    std::fprintf(stderr, "lanzhou: %s\n", error.c_str());
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // Answered before the toolkit starts, --help and --version need no display (help2man runs
    // them at build time), and a wrong --source ends the program before any window. Qt's own
    // options still in argv may stop this first reading early.
    const lanzhou::StartOptions early =
        lanzhou::parseStartOptions(argumentsAfterProgram(argc, argv));
    if (answeredAtOnce(early))
        return 0;
    std::shared_ptr<const lanzhou::CrawlContext> crawl;
    if (early.error.empty() && !chooseSource(early, &crawl))
        return 2;
    QApplication application(argc, argv);
    // The toolkit has taken its own options out of argv by now.
    const lanzhou::StartOptions options =
        lanzhou::parseStartOptions(argumentsAfterProgram(argc, argv));
    if (!options.error.empty()) {
        std::fprintf(stderr, "lanzhou: %s\nTry 'lanzhou --help'.\n", options.error.c_str());
        return 2;
    }
    if (answeredAtOnce(options))
        return 0;
    if (!chooseSource(options, &crawl))
        return 2;
    std::string error;
    if (!options.dataFolder.empty() && !lanzhou::enterDataFolder(options.dataFolder, &error)) {
        std::fprintf(stderr, "lanzhou: %s\n", error.c_str());
        return 1;
    }
    lanzhou::installFontSubstitutes();
    // Detached workers may still use the state and the window operations while the process
    // ends, so neither is ever destroyed.
    auto* state = new lanzhou::AppState;
    lanzhou::WindowSeams seams = lanzhou::WindowSeams::real();
    seams.crawl = crawl;
    auto* window = new lanzhou::MainWindow(*state, std::move(seams));
    QObject::connect(window, &lanzhou::MainWindow::closed, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    lanzhou::closeOnTerminationSignals(window, [window] { window->closeForSignal(); });
    window->startUp();
    window->show();
    const int code = application.exec();
    // Every append a worker was told is done reaches its file; then the process ends without
    // running destructors under the workers' feet.
    window->shutDown();
    std::fflush(nullptr);
    std::quick_exit(code);
}
