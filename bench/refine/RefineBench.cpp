#include "BenchRow.h"
#include "Reference.h"
#include "Refine.h"
#include "Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_set>

using namespace lanzhou;

namespace {

// The cheapest window that keeps the contract: reads copy, appends add to a string.
class BenchWindow : public WindowOps {
public:
    Text readText(Editor editor) override { return m_texts[index(editor)]; }
    void setText(Editor editor, const Text& text) override { m_texts[index(editor)] = text; }
    void appendText(Editor editor, const Text& text) override { m_texts[index(editor)] += text; }
    void showMessage(const Text&, const Text&, MessageButtons) override {}
    void setCategoryCaption(int, const Text&) override {}
    void setComboText(Combo, const Text&) override {}

private:
    static size_t index(Editor editor) { return static_cast<size_t>(editor); }
    Text m_texts[3];
};

// GBK words of one to three characters, some with a Latin letter, as keywords are built from.
class Vocabulary {
public:
    explicit Vocabulary(size_t size) : m_rng(11) {
        while (m_words.size() < size) {
            Text word;
            for (size_t c = 0, count = 1 + m_rng() % 3; c < count; ++c) {
                if (m_rng() % 6 == 0) {
                    word.push_back(static_cast<char>('a' + m_rng() % 26));
                } else {
                    word.push_back(static_cast<char>(0xB0 + m_rng() % 0x28));
                    word.push_back(static_cast<char>(0xA1 + m_rng() % 0x5E));
                }
            }
            m_words.push_back(word);
        }
    }

    // A keyword of 4 to 20 bytes made of words.
    Text keyword() {
        const size_t target = 4 + m_rng() % 17;
        Text out;
        for (;;) {
            const Text& word = m_words[m_rng() % m_words.size()];
            if (out.size() + word.size() > 20 || (out.size() >= target && out.size() >= 4))
                break;
            out += word;
        }
        while (out.size() < 4)
            out += "\xC1\xBF";
        return out;
    }

    // `count` lines of which about 30% repeat an earlier line, CR LF after each.
    Text results(size_t count) {
        std::vector<Text> lines;
        lines.reserve(count);
        std::unordered_set<Text> unique;
        while (lines.size() < count * 7 / 10) {
            Text line = keyword();
            if (unique.insert(line).second)
                lines.push_back(std::move(line));
        }
        while (lines.size() < count)
            lines.push_back(lines[m_rng() % lines.size()]);
        std::shuffle(lines.begin(), lines.end(), m_rng);
        return JoinLines(lines);
    }

    // `count` distinct words of two characters or more, one per line.
    LineList seeds(size_t count) {
        LineList words;
        for (const auto& word : m_words)
            if (word.size() >= 4)
                words.push_back(word);
        std::shuffle(words.begin(), words.end(), m_rng);
        words.resize(count);
        return words;
    }

private:
    std::mt19937 m_rng;
    std::vector<Text> m_words;
};

double timeRun(const Text& seeds, const Text& results, void (*run)(WindowOps&), int repeats,
               size_t* left = nullptr) {
    // Only the run is timed: loading the editors is the window's business.
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        BenchWindow window;
        window.setText(Editor::Seed, seeds);
        window.setText(Editor::Results, results);
        best = std::min(best, bench::bestSeconds(1, [&] { run(window); }));
        if (left)
            *left = SplitLineViews(window.readText(Editor::Results)).size();
    }
    return best;
}

std::string ms(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f ms", seconds * 1000);
    return buffer;
}

void writeFile(const std::string& path, const Text& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char** argv) {
    // --quick leaves out the slow rows of the plain methods.
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    Vocabulary vocabulary(5000);
    const Text results = vocabulary.results(100000);
    const Text results200 = vocabulary.results(200000);
    const LineList seedList = vocabulary.seeds(1000);
    const Text seeds = JoinLines(seedList);

    // Duplicate removal against one bare set pass over the same lines.
    const LineList lines = SplitLines(results);
    size_t sink = 0;
    size_t distinct = 0;
    const double bareSet = bench::bestSeconds(25, [&] {
        std::unordered_set<std::string> set;
        for (const auto& line : lines)
            set.insert(line);
        distinct = set.size();
        sink += distinct;
    });
    size_t dedupeLeft = 0;
    const double dedupe = timeRun("", results, RunDuplicateRemoval, 25, &dedupeLeft);
    // Both sides must have found the same distinct lines, or the ratio compares different work.
    bench::printRow("Duplicate removal, 100k lines (" + std::to_string(dedupeLeft) + " left, " +
                        std::to_string(distinct) + " distinct), " + ms(dedupe) +
                        " vs bare unordered_set<string> pass " + ms(bareSet),
                    dedupe / bareSet, "<= 3", dedupeLeft == distinct && dedupe / bareSet <= 3.0);

    // Seed filter against grep as a whole process over the same files.
    char folder[] = "/tmp/bench_refine_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;
    // grep takes one pattern per LF-ended line; a CR would become part of every pattern.
    Text grepSeeds;
    for (const auto& seed : seedList)
        grepSeeds += seed + "\n";
    writeFile(dir + "/seeds.txt", grepSeeds);
    writeFile(dir + "/results.txt", results);
    const std::string command =
        "LC_ALL=C grep -F -f " + dir + "/seeds.txt " + dir + "/results.txt > " + dir + "/out.txt";
    int grepStatus = 0;
    const double grep = bench::bestSeconds(25, [&] { grepStatus = std::system(command.c_str()); });
    size_t filterLeft = 0;
    const double filter = timeRun(seeds, results, RunSeedFilter, 25, &filterLeft);
    // grep matches bytes, so the lines it drops hold no seed; the plain filter over the lines it
    // keeps gives the right count without a slow pass over all of them.
    std::ifstream grepOut(dir + "/out.txt", std::ios::binary);
    const Text grepKept{std::istreambuf_iterator<char>(grepOut), {}};
    size_t expectedLeft = 0;
    timeRun(seeds, grepKept, test::referenceSeedFilter, 1, &expectedLeft);
    std::filesystem::remove_all(dir);
    bench::printRow("Seed filter, 100k lines x 1000 seeds (" + std::to_string(filterLeft) +
                        " left, " + std::to_string(expectedLeft) + " expected), " + ms(filter) +
                        " vs LC_ALL=C grep -F -f process " + ms(grep),
                    grep / filter, ">= 5",
                    grepStatus == 0 && filterLeft == expectedLeft && grep / filter >= 5.0);

    // Scaling from 100k to 200k lines.
    const double filter200 = timeRun(seeds, results200, RunSeedFilter, 25);
    const double dedupe200 = timeRun("", results200, RunDuplicateRemoval, 25);
    bench::printRow("Seed filter scaling, 200k / 100k lines (" + ms(filter200) + ")",
                    filter200 / filter, "<= 2.3", filter200 / filter <= 2.3);
    bench::printRow("Duplicate removal scaling, 200k / 100k lines (" + ms(dedupe200) + ")",
                    dedupe200 / dedupe, "<= 2.3", dedupe200 / dedupe <= 2.3);

    if (quick)
        return sink == 0 ? 1 : 0;
    // The plain methods, for the record.
    // The record rows also say whether the plain methods left the same lines.
    size_t naiveFilterLeft = 0;
    const double naiveFilter =
        timeRun(seeds, results, test::referenceSeedFilter, 1, &naiveFilterLeft);
    bench::printRow("Plain seed filter (r x s FindText) / indexed, 100k x 1000 (" +
                        ms(naiveFilter) + ")",
                    naiveFilter / filter, "record", naiveFilterLeft == filterLeft);
    // Pairwise removal grows with n squared; past a minute, measure 20k lines and scale up.
    const Text results20 = JoinLines(LineList(lines.begin(), lines.begin() + 20000));
    const double naive20 = timeRun("", results20, test::referenceDuplicateRemoval, 1);
    if (naive20 * 25 > 60) {
        const double estimate = naive20 * 25;
        bench::printRow("Plain pairwise removal / indexed, 100k lines, extrapolated by n^2 from "
                        "20k (" +
                            ms(naive20) + " at 20k)",
                        estimate / dedupe, "record", true);
    } else {
        size_t naiveLeft = 0;
        const double naive = timeRun("", results, test::referenceDuplicateRemoval, 1, &naiveLeft);
        bench::printRow("Plain pairwise removal / indexed, 100k lines (" + ms(naive) + ")",
                        naive / dedupe, "record", naiveLeft == dedupeLeft);
    }
    return sink == 0 ? 1 : 0;
}
