// Speed of the main window's saving and of duplicate removal through the real window, offscreen.
#include "BenchRow.h"

#include "AppState.h"
#include "Gbk.h"
#include "KeywordEditor.h"
#include "MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

using namespace lanzhou;

// A fresh working folder with an empty data folder, left behind by chdir.
std::string makeWorkingFolder() {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; the returned
    // pointer aims into it and is copied into a string on return, before the array goes away.
    char pattern[] = "/tmp/lanzhou-bench-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (folder == nullptr)
        std::abort();
    std::filesystem::create_directory(std::string(folder) + "/data");
    // The window's relative data/ paths now resolve inside this folder, which is what lets the
    // check in saveAfterAppendSeconds read data/jg-1.txt.
    if (::chdir(folder) != 0)
        std::abort();
    return folder;
}

// Each message is dismissed as soon as it is asked for, so no box waits on a click while a figure
// is being timed.
WindowSeams quietSeams() {
    WindowSeams seams;
    seams.showMessage = [](const MessageRequest&, std::function<void()> dismissed) { dismissed(); };
    return seams;
}

// Result lines of which about 30% repeat an earlier one.
std::vector<Text> resultLines(size_t count) {
    // A fixed seed makes every call yield the same lines, so the 200,000-line set begins with
    // exactly the 100,000-line set.
    std::mt19937 random(12345);
    std::vector<Text> lines;
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Lines before i = 11 are never repeats, so there is always an earlier line to copy; a
        // repeat may copy a line that is itself a repeat.
        if (i > 10 && random() % 10 < 3)
            lines.push_back(lines[random() % lines.size()]);
        else
            lines.push_back(gbk("关键词") + std::to_string(i) + gbk("怎么样"));
    }
    return lines;
}

// The lines duplicate removal keeps: the last copy of each, in order.
std::vector<Text> survivors(const std::vector<Text>& lines) {
    std::vector<bool> keep(lines.size(), true);
    std::unordered_set<std::string_view> seen;
    // Walking backwards makes the first insert of each value its last copy, and earlier copies
    // fail the insert; for A, B, A this keeps B, A.
    for (size_t i = lines.size(); i-- > 0;)
        if (!seen.insert(lines[i]).second)
            keep[i] = false;
    std::vector<Text> kept;
    for (size_t i = 0; i < lines.size(); ++i)
        if (keep[i])
            kept.push_back(lines[i]);
    return kept;
}

Text textOfSize(size_t size) {
    Text text;
    const Text line = gbk("括展关键词一个") + "\r\n";
    // Only whole lines are added, so the text ends up no more than one line longer than `size`.
    while (text.size() < size)
        text += line;
    return text;
}

Text fileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The results editor's save handler after an append, as a worker's append runs it; `saved` is
// cleared when the results file does not end up holding the whole text.
double saveAfterAppendSeconds(MainWindow& window, size_t size, bool& saved) {
    Text text = textOfSize(size);
    window.setText(Editor::Results, text);
    const Text line = gbk("括展关键词一个") + "\r\n";
    // Each of the 15 runs grows the text by one line and hands the handler the whole text plus a
    // view of just the new tail, so the check below compares the file after the last run with all
    // 15 lines added.
    const double best = bench::bestSeconds(15, [&] {
        text += line;
        window.categories().SaveResultsEditor(
            EditorChange{text, std::string_view(text).substr(text.size() - line.size())});
    });
    saved = saved && fileBytes("data/jg-1.txt") == text;
    return best;
}

// A whole append on the user-interface thread: document insert, scroll and save.
double appendSeconds(MainWindow& window, size_t size) {
    // This helper does not keep its own copy of the text; appendText adds to whatever the editor
    // holds, and its figure is only printed, with no goal row.
    window.setText(Editor::Results, textOfSize(size));
    const Text line = gbk("括展关键词一个") + "\r\n";
    return bench::bestSeconds(15, [&] { window.appendText(Editor::Results, line); });
}

Text joined(const std::vector<Text>& lines) {
    Text text;
    for (const Text& line : lines)
        text += line + "\r\n";
    return text;
}

// How many runs each side of a dedupe row takes, the best of which counts.
constexpr int kDedupeRuns = 3;

// From the click to the final status text, each run on the full text; `kept` is cleared when a
// run leaves the editor with other lines than `kept`.
double dedupeSeconds(MainWindow& window, const std::vector<Text>& lines, const Text& kept,
                     bool& same) {
    // The joined text is built once and put back into the editor before every run, so each run
    // removes duplicates from the same full input.
    const Text text = joined(lines);
    auto* status = window.findChild<QLineEdit*>(QString::fromUtf8("当前状态"));
    auto* button = window.findChild<QPushButton*>(QString::fromUtf8("去除重复"));
    auto* results = window.findChild<KeywordEditor*>(QString::fromUtf8("一级结果框"));
    const QString done = QString::fromUtf8("去重复完成");
    double best = 1e300;
    for (int run = 0; run < kDedupeRuns; ++run) {
        window.setText(Editor::Results, text);
        // Clearing the status keeps the wait below from being ended by the previous run's
        // completion text.
        window.setText(Editor::Status, Text());
        QElapsedTimer timer;
        timer.start();
        button->click();
        // The wait has no time limit, so a removal that never reports completion leaves the
        // benchmark waiting forever.
        while (!status->text().contains(done))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // Both the editor's GBK bytes and its displayed text are checked, the latter with CR LF
        // shown as line feeds.
        same = same && results->gbkText() == kept &&
               results->toPlainText() == QString::fromUtf8(gbkToUtf8(kept))
                                             .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    return best;
}

// The same kept lines put into a bare editor by cursor inserts, as many runs as the program.
double bareInsertSeconds(const std::vector<Text>& kept, bool& same) {
    // Decoding happens before the timer starts, so only the cursor inserts are timed; `expected`
    // is joined from the same pieces.
    std::vector<QString> converted;
    converted.reserve(kept.size());
    QString expected;
    for (const Text& line : kept) {
        converted.push_back(QString::fromUtf8(gbkToUtf8(line)) + QStringLiteral("\n"));
        expected += converted.back();
    }
    double best = 1e300;
    for (int run = 0; run < kDedupeRuns; ++run) {
        QPlainTextEdit editor;
        editor.resize(218, 421);
        editor.show();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (const QString& line : converted) {
            // A fresh cursor moved to the end for each line makes every insert an append, one per
            // kept line.
            QTextCursor cursor(editor.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(line);
        }
        // Handling the events the inserts queued before reading the timer counts their layout and
        // painting as well.
        QCoreApplication::processEvents();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
        same = same && editor.toPlainText() == expected;
    }
    return best;
}

} // namespace

int main(int argc, char* argv[]) {
    // The platform is picked when QApplication is built, so this must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string folder = makeWorkingFolder();
    // State and window are never deleted; the program ends through quick_exit, which runs no
    // destructors.
    auto* state = new AppState;
    auto* window = new MainWindow(*state, quietSeams());
    window->startUp();
    window->show();

    bool saved = true;
    const double small = saveAfterAppendSeconds(*window, 10'000, saved);
    const double large = saveAfterAppendSeconds(*window, 10'000'000, saved);
    std::printf("save after an append: %.1f us at 10 KB, %.1f us at 10 MB; %s\n", small * 1e6,
                large * 1e6, saved ? "the file holds the text" : "the file DIFFERS from the text");
    // The row's goal is that a save in an editor a thousand times larger costs under twice as
    // much.
    bench::printRow("app: one save after an append, 10 MB / 10 KB editor", large / small, "< 2",
                    saved && large / small < 2);
    const double appendSmall = appendSeconds(*window, 10'000);
    const double appendLarge = appendSeconds(*window, 10'000'000);
    std::printf("whole append with insert, scroll and save: %.1f us at 10 KB, %.1f us at 10 MB "
                "(ratio %.2f)\n",
                appendSmall * 1e6, appendLarge * 1e6, appendLarge / appendSmall);

    const auto lines100 = resultLines(100'000);
    const auto kept100 = survivors(lines100);
    bool same100 = true;
    // The expected editor text is the survivors joined with CR LF, exactly as the input was.
    const double dedupe100 = dedupeSeconds(*window, lines100, joined(kept100), same100);
    const double bare100 = bareInsertSeconds(kept100, same100);
    std::printf("dedupe 100,000 lines: %.2f s (%zu kept); bare inserts: %.2f s; best of %d each; "
                "%s\n",
                dedupe100, kept100.size(), bare100, kDedupeRuns,
                same100 ? "both editors end with the kept lines" : "the editors DIFFER");
    bench::printRow("app: dedupe 100,000 lines / bare cursor inserts of the kept lines",
                    dedupe100 / bare100, "<= 3", same100 && dedupe100 / bare100 <= 3);

    const auto lines200 = resultLines(200'000);
    const auto kept200 = survivors(lines200);
    bool same200 = true;
    const double dedupe200 = dedupeSeconds(*window, lines200, joined(kept200), same200);
    const double bare200 = bareInsertSeconds(kept200, same200);
    std::printf("dedupe 200,000 lines: %.2f s; bare inserts: %.2f s (ratio %.2f); %s\n", dedupe200,
                bare200, bare200 / bare100,
                same200 ? "both editors end with the kept lines" : "the editors DIFFER");
    // The goal of at most 2.3 for twice the lines allows only a little more than linear growth.
    bench::printRow("app: dedupe 200,000 / 100,000 lines", dedupe200 / dedupe100, "<= 2.3",
                    same200 && dedupe200 / dedupe100 <= 2.3);

    window->shutDown();
    std::filesystem::remove_all(folder);
    // quick_exit does not flush stdio, so the printed rows are flushed here first.
    std::fflush(nullptr);
    std::quick_exit(0);
}
