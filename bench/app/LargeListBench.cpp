// A large result file in the window: typing, memory and start-up, each against a bare baseline
// measured in the same run. Every figure is taken in a fresh child process of this program, so
// that one measurement's memory and layouts do not leak into the next.
#include "BenchRow.h"

#include "AppState.h"
#include "Gbk.h"
#include "KeywordEditor.h"
#include "MainWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace lanzhou;

constexpr size_t kLarge = 20'000'000;
constexpr size_t kSmall = 1'000'000;

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Lines of 2 to 8 GBK characters (a few with digits), CR LF after each, until `size` bytes.
Text resultText(size_t size) {
    std::mt19937 random(2024);
    Text text;
    text.reserve(size + 32);
    while (text.size() < size) {
        const int characters = 2 + static_cast<int>(random() % 7);
        for (int i = 0; i < characters; ++i) {
            if (random() % 16 == 0) {
                text += static_cast<char>('0' + random() % 10);
                continue;
            }
            text += static_cast<char>(0xB0 + random() % 40);
            text += static_cast<char>(0xA1 + random() % 94);
        }
        text += "\r\n";
    }
    return text;
}

Text readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Text& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

WindowSeams quietSeams() {
    WindowSeams seams;
    seams.showMessage = [](const MessageRequest&, std::function<void()> dismissed) { dismissed(); };
    return seams;
}

// Stamps the moment the watched widget's first paint arrives.
class FirstPaint : public QObject {
public:
    using QObject::QObject;
    double at = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && at == 0)
            at = monotonicSeconds();
        return QObject::eventFilter(watched, event);
    }
};

void waitForPaint(const FirstPaint& paint) {
    while (paint.at == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The main window started in `folder`, whose data/jg-1.txt is the results file (or none).
MainWindow* startWindow(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0)
        std::abort();
    auto* state = new AppState;
    auto* window = new MainWindow(*state, quietSeams());
    return window;
}

KeywordEditor* resultsEditorOf(MainWindow& window) {
    return window.findChild<KeywordEditor*>(QString::fromUtf8("一级结果框"));
}

// Ends the child when the window's results editor does not hold the whole results file, so a
// figure is never taken from a window that skipped the load.
void requireResultsLoaded(MainWindow& window) {
    if (resultsEditorOf(window)->gbkText().size() != std::filesystem::file_size("data/jg-1.txt"))
        std::abort();
}

// A bare editor as the results editor is: same size and scroll bar policy, wrapping, shown.
QPlainTextEdit* bareEditor() {
    auto* editor = new QPlainTextEdit;
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->resize(218, 421);
    editor->show();
    QCoreApplication::processEvents();
    return editor;
}

QString decodeGbk(const Text& bytes) {
    QStringDecoder decoder("GBK");
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Child: program start to the results editor's first paint (app), or to a bare editor's first
// paint after decoding the file and setting it (bare), in the same process state: the window
// is started in both, in the bare case on an empty category.
int childStartUp(int argc, char* argv[], bool app) {
    QApplication application(argc, argv);
    MainWindow* window = startWindow(argv[3]);
    FirstPaint paint;
    if (app) {
        resultsEditorOf(*window)->viewport()->installEventFilter(&paint);
        window->startUp();
        window->show();
    } else {
        window->startUp();
        window->show();
        QCoreApplication::processEvents();
        auto* editor = new QPlainTextEdit;
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        editor->resize(218, 421);
        editor->viewport()->installEventFilter(&paint);
        editor->setPlainText(decodeGbk(readBytes("data/big.txt")));
        editor->show();
    }
    waitForPaint(paint);
    if (app)
        requireResultsLoaded(*window);
    std::printf("PAINTED %.6f\n", paint.at);
    std::fflush(nullptr);
    std::quick_exit(0);
}

// Child: resident memory with the file in the results editor (app) or in a bare editor beside
// the started window (bare).
int childMemory(int argc, char* argv[], bool app) {
    QApplication application(argc, argv);
    MainWindow* window = startWindow(argv[3]);
    window->startUp();
    window->show();
    QCoreApplication::processEvents();
    if (app) {
        requireResultsLoaded(*window);
    } else {
        QPlainTextEdit* editor = bareEditor();
        editor->setPlainText(decodeGbk(readBytes("data/big.txt")));
    }
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    std::printf("RSS %ld\n", residentKilobytes());
    std::fflush(nullptr);
    std::quick_exit(0);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The floor: writing the editor's bytes to a new file and renaming it over the target.
double floorSeconds(const Text& bytes) {
    const double start = monotonicSeconds();
    {
        const int fd = ::open("data/floor.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
        if (::rename("data/floor.tmp", "data/floor.txt") != 0)
            std::abort();
    }
    const double took = monotonicSeconds() - start;
    QCoreApplication::processEvents();
    return took;
}

void placeCursor(KeywordEditor& editor, const std::string& where) {
    QTextCursor cursor(editor.document());
    if (where == "start")
        cursor.movePosition(QTextCursor::Start);
    else if (where == "end")
        cursor.movePosition(QTextCursor::End);
    else
        cursor.setPosition(
            editor.document()->findBlockByNumber(editor.document()->blockCount() / 2).position() +
            1);
    editor.setTextCursor(cursor);
    QCoreApplication::processEvents();
}

// One key press and release, timed from the press to the return of its handling (the results
// editor's change handler saves the file before that returns).
double keystrokeSeconds(KeywordEditor& editor, bool enter) {
    QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                    enter ? QStringLiteral("\r") : QString::fromUtf8("词"));
    QKeyEvent release(QEvent::KeyRelease, enter ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                      enter ? QStringLiteral("\r") : QString::fromUtf8("词"));
    const int before = editor.changeCount();
    const double start = monotonicSeconds();
    QApplication::sendEvent(&editor, &press);
    const double took = monotonicSeconds() - start;
    QApplication::sendEvent(&editor, &release);
    if (editor.changeCount() != before + 1)
        std::abort();
    // Painting and the scroll bars catch up outside the timed part, as between real keys.
    QCoreApplication::processEvents();
    return took;
}

// Child: a keystroke at the start, middle and end and an Enter in the middle, each against the
// floor for the bytes the file then holds, `argv[4]` times each.
int childTyping(int argc, char* argv[]) {
    const int keystrokes = std::atoi(argv[4]);
    QApplication application(argc, argv);
    MainWindow* window = startWindow(argv[3]);
    window->startUp();
    window->show();
    KeywordEditor* editor = resultsEditorOf(*window);
    editor->setFocus();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    for (const char* where : {"start", "middle", "end", "enter"}) {
        const bool enter = std::strcmp(where, "enter") == 0;
        placeCursor(*editor, enter ? "middle" : where);
        // Each keystroke is paired with a floor taken right after it, so that both see the same
        // load on the machine; the figure is the median of the pairs' ratios.
        std::vector<double> times;
        std::vector<double> floors;
        std::vector<double> ratios;
        for (int i = 0; i < keystrokes; ++i) {
            times.push_back(keystrokeSeconds(*editor, enter));
            floors.push_back(floorSeconds(editor->gbkText()));
            ratios.push_back(times.back() / floors.back());
        }
        if (readBytes("data/jg-1.txt") != editor->gbkText())
            std::abort();
        std::printf("TYPING %s %.6f %.6f %.6f\n", where, median(times), median(floors),
                    median(ratios));
    }
    // A long line typed and erased again: the layout must not measure every other line when the
    // widest one shrinks.
    placeCursor(*editor, "middle");
    for (int i = 0; i < 40; ++i)
        keystrokeSeconds(*editor, false);
    const long before = residentKilobytes();
    double slowest = 0;
    for (int i = 0; i < 40; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        const double start = monotonicSeconds();
        QApplication::sendEvent(editor, &press);
        QCoreApplication::processEvents();
        slowest = std::max(slowest, monotonicSeconds() - start);
    }
    std::printf("ERASE %.6f %ld\n", slowest, residentKilobytes() - before);
    std::fflush(nullptr);
    std::quick_exit(0);
}

// Runs this program with `arguments` and returns its output; `started` is when it was spawned.
std::string runChild(const std::vector<std::string>& arguments, double* started = nullptr) {
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    if (started != nullptr)
        *started = monotonicSeconds();
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child %s failed\n", arguments[0].c_str());
        std::exit(1);
    }
    return output;
}

// A working folder whose results file of category 1 (app) or data/big.txt (bare) is `text`.
std::string makeFolder(const Text& text, bool app) {
    char pattern[] = "/tmp/lanzhou-large-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (folder == nullptr)
        std::abort();
    std::filesystem::create_directory(std::string(folder) + "/data");
    writeBytes(std::string(folder) + (app ? "/data/jg-1.txt" : "/data/big.txt"), text);
    return folder;
}

// Keystroke time over floor time per place, from one typing child.
std::map<std::string, double> typingRatios(const Text& text, int keystrokes, const char* label) {
    const std::string folder = makeFolder(text, true);
    const std::string output = runChild({"child", "typing", folder, std::to_string(keystrokes)});
    std::filesystem::remove_all(folder);
    std::map<std::string, double> ratios;
    char where[16];
    double key = 0, floor = 0, ratio = 0;
    for (const char* line = output.c_str(); line != nullptr && *line != '\0';) {
        long grown = 0;
        if (std::sscanf(line, "ERASE %lf %ld", &key, &grown) == 2)
            std::printf("%s erasing a typed line: slowest Backspace %.2f ms, memory %+ld MB\n",
                        label, key * 1e3, grown / 1024);
        if (std::sscanf(line, "TYPING %15s %lf %lf %lf", where, &key, &floor, &ratio) == 4) {
            ratios[where] = ratio;
            std::printf("%s keystroke at the %s: %.2f ms; write + rename floor %.2f ms\n", label,
                        where, key * 1e3, floor * 1e3);
        }
        line = std::strchr(line, '\n');
        line = line != nullptr ? line + 1 : nullptr;
    }
    if (ratios.size() != 4)
        std::exit(1);
    return ratios;
}

double startUpSeconds(const Text& text, bool app) {
    const std::string folder = makeFolder(text, app);
    double started = 0;
    const std::string output =
        runChild({"child", app ? "startup-app" : "startup-bare", folder}, &started);
    std::filesystem::remove_all(folder);
    double painted = 0;
    if (std::sscanf(output.c_str(), "PAINTED %lf", &painted) != 1)
        std::exit(1);
    return painted - started;
}

double residentMegabytes(const Text& text, bool app) {
    const std::string folder = makeFolder(text, app);
    const std::string output = runChild({"child", app ? "memory-app" : "memory-bare", folder});
    std::filesystem::remove_all(folder);
    long kilobytes = 0;
    if (std::sscanf(output.c_str(), "RSS %ld", &kilobytes) != 1)
        std::exit(1);
    return static_cast<double>(kilobytes) / 1024.0;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 4 && std::strcmp(argv[1], "child") == 0) {
        const std::string mode = argv[2];
        if (mode == "typing" && argc >= 5)
            return childTyping(argc, argv);
        if (mode == "startup-app" || mode == "startup-bare")
            return childStartUp(argc, argv, mode == "startup-app");
        if (mode == "memory-app" || mode == "memory-bare")
            return childMemory(argc, argv, mode == "memory-app");
        return 2;
    }

    const Text large = resultText(kLarge);
    const Text small = resultText(kSmall);

    const auto ratiosLarge = typingRatios(large, 9, "20 MB:");
    for (const char* where : {"start", "middle", "end", "enter"})
        bench::printRow(std::string("app: keystroke (") + where +
                            ") in a 20 MB results editor to the file saved / write + rename",
                        ratiosLarge.at(where), "<= 2", ratiosLarge.at(where) <= 2);

    const double appMemory = residentMegabytes(large, true);
    const double bareMemory = residentMegabytes(large, false);
    std::printf("resident memory with 20 MB of results: window %.0f MB; bare editor %.0f MB\n",
                appMemory, bareMemory);
    bench::printRow("app: resident memory, 20 MB results file loaded / bare editor with the text",
                    appMemory / bareMemory, "<= 1.3", appMemory / bareMemory <= 1.3);

    // Turn about, the fastest of three each, so that other work on the machine hits both alike.
    double appStart = 1e300;
    double bareStart = 1e300;
    for (int round = 0; round < 3; ++round) {
        appStart = std::min(appStart, startUpSeconds(large, true));
        bareStart = std::min(bareStart, startUpSeconds(large, false));
    }
    std::printf("start to first paint with 20 MB of results: window %.2f s; bare %.2f s\n",
                appStart, bareStart);
    bench::printRow("app: start to first paint with a 20 MB results file / decode + setPlainText",
                    appStart / bareStart, "<= 1.2", appStart / bareStart <= 1.2);

    const auto ratiosSmall = typingRatios(small, 31, "1 MB:");
    double worst = 0;
    for (const auto& [where, ratio] : ratiosLarge)
        worst = std::max(worst, ratio / ratiosSmall.at(where));
    bench::printRow("app: keystroke ratio to floor at 20 MB / at 1 MB (worst place)", worst,
                    "<= 1.5", worst <= 1.5);
    std::fflush(nullptr);
    std::quick_exit(0);
}
