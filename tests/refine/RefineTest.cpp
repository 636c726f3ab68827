/*
 * Checks the seed filter and duplicate removal by the exact calls they make on a FakeWindow. Each
 * case loads the editors through the window, cuts off those loading calls, and compares what is
 * left with a list built from the expected status texts and kept lines, or with the calls of the
 * plain reference runs. Further tests edit the editors during a run, check that the start handlers
 * only hand work to the worker starter, and run random and long GBK lists against the reference.
 */
#include "Refine.h"

#include "FakeWindow.h"
#include "Gbk.h"
#include "Reference.h"
#include "Text.h"
#include "Worker.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace lanzhou {
namespace {

using test::FakeWindow;
using Call = FakeWindow::Call;

// Two GBK characters, so kHao stands in kNiHao at a character start at offset 2, while the bytes
// "\xE3\xBA" straddle the two characters and start on a second byte.
const Text kNiHao = "\xC4\xE3\xBA\xC3"; // 你好
const Text kHao = "\xBA\xC3";           // 好

// Loads the two editors, runs `run` and returns only the calls the run made.
std::vector<Call> callsOfRun(FakeWindow& window, const Text& seeds, const Text& results,
                             const std::function<void(WindowOps&)>& run) {
    window.setText(Editor::Seed, seeds);
    window.setText(Editor::Results, results);
    // Taken after the two setText calls, so the loading calls are left out of the result.
    const size_t before = window.calls().size();
    run(window);
    const auto all = window.calls();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

// A filter run reads the seed editor and then Results, so its list starts with both reads; r and s
// are the line and seed counts of the opening status, n the count of the closing one.
std::vector<Call> expectedFilterCalls(int r, int s, const LineList& kept, int n) {
    std::vector<Call> calls = {
        {"read", "seed", {}, {}},
        {"read", "results", {}, {}},
        {"set",
         "status",
         gbk("  现在开始对 ") + IntToText(r) + gbk("行 关键词进行提纯操作，对比种子有 ") +
             IntToText(s) + gbk(" 个，"),
         {}},
        {"set", "results", "", {}},
    };
    for (const auto& line : kept)
        calls.push_back({"append", "results", line + "\r\n", {}});
    calls.push_back({"read", "results", {}, {}});
    calls.push_back({"append",
                     "status",
                     gbk(" 提纯完成，现在还有 ") + IntToText(n) + gbk(" 个结果关键词！"),
                     {}});
    return calls;
}

// Unlike the filter, removal never reads the seed editor, so the list starts with the read of
// Results.
std::vector<Call> expectedDedupeCalls(int n, const LineList& kept, int m) {
    std::vector<Call> calls = {
        {"read", "results", {}, {}},
        {"set",
         "status",
         gbk("  现在开始对 ") + IntToText(n) + gbk("行 关键词进行去重复操作，"),
         {}},
        {"set", "results", "", {}},
    };
    for (const auto& line : kept)
        calls.push_back({"append", "results", line + "\r\n", {}});
    calls.push_back({"read", "results", {}, {}});
    calls.push_back({"append",
                     "status",
                     gbk(" 去重复完成，现在还有 ") + IntToText(m) + gbk(" 个结果关键词！"),
                     {}});
    return calls;
}

TEST(SeedFilterTest, WholeSequenceOfWindowCalls) {
    struct Case {
        const char* name;
        Text seeds;
        Text results;
        LineList kept;
        int r, s, n;
    };
    // First case traced: seeds a and b; xa and the second xa hold a, bz holds b, yy neither, so
    // three appends from four lines and two seeds, r 4, s 2, n 3.
    const Case cases[] = {
        {"first seed that matches keeps the line; repeats pass each time",
         "a\r\nb",
         "xa\r\nyy\r\nbz\r\nxa",
         {"xa", "bz", "xa"},
         4,
         2,
         3},
        {"final CR LF counts no extra line", "a", "xa\r\nyy\r\n", {"xa"}, 2, 1, 1},
        {"empty seed passes every non-empty line, never an empty one",
         "a\r\n\r\nb",
         "q\r\n\r\nxa\r\n\r\nzz",
         {"q", "xa", "zz"},
         5,
         3,
         3},
        {"case matters", "abc", "ABCD", {}, 1, 1, 0},
        {"empty seed editor drops everything", "", "a\r\nb", {}, 2, 0, 0},
        {"empty results editor", "a", "", {}, 0, 1, 0},
        {"seed across two characters only at a character start",
         "\xE3\xBA",
         kNiHao + "\r\nx\xE3\xBA",
         {"x\xE3\xBA"},
         2,
         1,
         1},
        {"ASCII seed hidden in a second byte",
         "a",
         "\xB0"
         "a\r\n" +
             kHao + "a",
         {kHao + "a"},
         2,
         1,
         1},
        {"lead-byte seed as a second byte, and alone at the very end",
         "\xB0",
         "\xA1\xB0\r\nx\xB0",
         {"x\xB0"},
         2,
         1,
         1},
        {"a lead byte swallows the CR, so one line", "y", "x\x81\r\ny", {"x\x81\r\ny"}, 1, 1, 1},
        {"whole-character seed",
         kHao,
         kNiHao + "\r\n" + kHao + kHao + "\r\nab",
         {kNiHao, kHao + kHao},
         3,
         1,
         2},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        EXPECT_EQ(callsOfRun(window, c.seeds, c.results, RunSeedFilter),
                  expectedFilterCalls(c.r, c.s, c.kept, c.n))
            << c.name;
        // Beyond the calls, the editor must end holding exactly the kept lines joined.
        EXPECT_EQ(window.text(Editor::Results), JoinLines(c.kept)) << c.name;
    }
}

TEST(DuplicateRemovalTest, WholeSequenceOfWindowCalls) {
    struct Case {
        const char* name;
        Text results;
        LineList kept;
        int n, m;
    };
    // First case traced: the first a has a later copy and is dropped, b has none, the last a
    // always stays, giving b then a, n 3, m 2.
    const Case cases[] = {
        {"last copy stays, in its place", "a\r\nb\r\na", {"b", "a"}, 3, 2},
        {"empty lines all stay", "a\r\n\r\n\r\na", {"", "", "a"}, 4, 3},
        {"case matters", "A\r\na", {"A", "a"}, 2, 2},
        {"one line", "x", {"x"}, 1, 1},
        {"one empty line", "\r\n", {""}, 1, 1},
        {"final CR LF counts no extra line", "a\r\nb\r\n", {"a", "b"}, 2, 2},
        {"empty editor", "", {}, 0, 0},
        {"spaces matter", " a\r\na\r\na ", {" a", "a", "a "}, 3, 3},
        {"contained but longer is different",
         kNiHao + "\r\n" + kHao + "\r\n" + kNiHao + "\r\n" + kHao,
         {kNiHao, kHao},
         4,
         2},
        {"many copies interleaved", "a\r\nb\r\na\r\nb\r\na", {"b", "a"}, 5, 2},
        {"empty last line", "a\r\n\r\na\r\n\r\n", {"", "a", ""}, 4, 3},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        EXPECT_EQ(callsOfRun(window, "seeds stay untouched", c.results, RunDuplicateRemoval),
                  expectedDedupeCalls(c.n, c.kept, c.m))
            << c.name;
        EXPECT_EQ(window.text(Editor::Results), JoinLines(c.kept)) << c.name;
        // Removal must leave the seed editor as loaded.
        EXPECT_EQ(window.text(Editor::Seed), "seeds stay untouched") << c.name;
    }
}

// Someone types while the run appends: the run keeps to its snapshots, each append lands after
// whatever the editor holds, and the final count counts what is there.
TEST(RefineSnapshotTest, EditsDuringARunChangeNeitherSnapshotNorAppends) {
    // Runs both refines; the hook fires once, when Results first holds only the first kept line,
    // which is xa for the filter and bb for removal, since removal drops the first xa for its
    // later copy.
    for (const bool filter : {true, false}) {
        FakeWindow window;
        bool typed = false;
        window.onChange([&](Editor editor) {
            const Text now = window.text(Editor::Results);
            // The typed flag stops the hook's own append from firing it again, and seed changes
            // pass by.
            if (editor != Editor::Results || typed || (now != "xa\r\n" && now != "bb\r\n"))
                return;
            typed = true;
            // Had the filter reread seeds, zzz would drop every later line; the expected text
            // shows ya and xa still kept by the seed a.
            window.setText(Editor::Seed, "zzz");
            window.appendText(Editor::Results, "typed\r\n");
        });
        const auto calls = callsOfRun(window, "a", "xa\r\nbb\r\nya\r\nxa",
                                      filter ? RunSeedFilter : RunDuplicateRemoval);
        const Text expected =
            filter ? "xa\r\ntyped\r\nya\r\nxa\r\n" : "bb\r\ntyped\r\nya\r\nxa\r\n";
        EXPECT_EQ(window.text(Editor::Results), expected) << filter;
        // The count of 4 includes the typed line, because the closing count reads Results again.
        const Text closing = filter ? gbk(" 提纯完成，现在还有 4 个结果关键词！")
                                    : gbk(" 去重复完成，现在还有 4 个结果关键词！");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().text, closing) << filter;
    }
}

TEST(RefineStartTest, HandlersOnlyStartAWorker) {
    std::vector<std::function<void()>> started;
    // Collects the work instead of running it, so the calls made by the handlers themselves can be
    // counted.
    setWorkerStarter([&](std::function<void()> work) { started.push_back(std::move(work)); });
    FakeWindow window;
    window.setText(Editor::Seed, "a");
    window.setText(Editor::Results, "a\r\nb\r\na");
    const size_t before = window.calls().size();
    StartSeedFilter(window);
    StartDuplicateRemoval(window);
    // Reset before the first assertion, since a failing ASSERT returns and would leave the global
    // starter holding a reference to this test's vector.
    setWorkerStarter({});
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(window.calls().size(), before) << "a handler touched the window itself";

    // The filter keeps both lines with a; removal then leaves only the last one.
    started[0]();
    EXPECT_EQ(window.text(Editor::Results), "a\r\na\r\n");
    started[1]();
    EXPECT_EQ(window.text(Editor::Results), "a\r\n");
}

// Small random GBK lists with many repeats, empty lines and seeds cut at any byte, so that seeds
// often stand only at a second byte; the indexed runs must make exactly the plain runs' calls.
class RandomLists {
public:
    explicit RandomLists(unsigned seed) : m_rng(seed) {}

    // Lone CR, LF and lead bytes make line breaks and character starts shift inside lines; a lead
    // byte followed by a letter forms one character whose second byte is that letter.
    Text piece() {
        static const char* const pieces[] = {"a",
                                             "b",
                                             "\xB0\xA1",
                                             "\xA1\xB0",
                                             "\xB0\xB0",
                                             "\xA1"
                                             "a",
                                             "\xB0"
                                             "b",
                                             "\r",
                                             "\n",
                                             "\xB0"};
        // The table has ten pieces, so pick(10) reaches each.
        return pieces[pick(10)];
    }
    Text line() {
        Text out;
        for (size_t i = 0, count = pick(5); i < count; ++i)
            out += piece();
        return out;
    }
    Text text(const std::vector<Text>& pool, size_t lines) {
        Text out;
        for (size_t i = 0; i < lines; ++i)
            out += (pick(4) == 0 ? Text() : pool[pick(pool.size())]) + "\r\n";
        // One text in three loses its final CR LF, so a last line without one is tested too.
        if (!out.empty() && pick(3) == 0)
            out.resize(out.size() - 2);
        return out;
    }
    // A run of bytes cut out of a line at any byte, often mid-character.
    Text cut(const Text& from) {
        // Guards pick(0), whose modulo by zero is undefined behaviour.
        if (from.empty())
            return from;
        const size_t start = pick(from.size());
        // Takes one to three bytes; substr stops at the end of the line, so near the end the cut
        // is shorter.
        return from.substr(start, 1 + pick(3));
    }
    size_t pick(size_t bound) { return m_rng() % bound; }

private:
    std::mt19937 m_rng;
};

TEST(RefineRandomTest, IndexedRunsMakeThePlainRunsCalls) {
    // A fixed seed makes a failing round repeat on every run.
    RandomLists random(20261212);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Text> pool;
        for (size_t i = 0, count = 1 + random.pick(6); i < count; ++i)
            pool.push_back(random.line());
        const Text results = random.text(pool, random.pick(12));
        Text seeds;
        for (size_t i = 0, count = random.pick(4); i < count; ++i)
            seeds += (random.pick(5) == 0 ? Text() : random.cut(pool[random.pick(pool.size())])) +
                     "\r\n";

        FakeWindow fast, plain;
        EXPECT_EQ(callsOfRun(fast, seeds, results, RunSeedFilter),
                  callsOfRun(plain, seeds, results, test::referenceSeedFilter))
            << "seeds " << testing::PrintToString(seeds) << " results "
            << testing::PrintToString(results);
        FakeWindow fastDedupe, plainDedupe;
        EXPECT_EQ(callsOfRun(fastDedupe, seeds, results, RunDuplicateRemoval),
                  callsOfRun(plainDedupe, seeds, results, test::referenceDuplicateRemoval))
            << "results " << testing::PrintToString(results);
        // Stops at the first failing round instead of reporting every later one.
        if (HasFailure())
            break;
    }
}

// Lists long enough that the indexes split their work (buckets, many seeds), still call for call.
TEST(RefineRandomTest, LongListsMakeThePlainRunsCalls) {
    RandomLists random(7);
    std::vector<Text> pool;
    for (int i = 0; i < 3000; ++i)
        pool.push_back(random.line() + random.line() + IntToText(i % 1500));
    const Text results = random.text(pool, 9000);
    Text seeds;
    for (int i = 0; i < 300; ++i)
        seeds += random.cut(pool[random.pick(pool.size())]) + random.piece() + "\r\n";

    FakeWindow fast, plain;
    EXPECT_EQ(callsOfRun(fast, seeds, results, RunSeedFilter),
              callsOfRun(plain, seeds, results, test::referenceSeedFilter));
    FakeWindow fastDedupe, plainDedupe;
    const auto calls = callsOfRun(fastDedupe, seeds, results, RunDuplicateRemoval);
    EXPECT_EQ(calls, callsOfRun(plainDedupe, seeds, results, test::referenceDuplicateRemoval));
    // Many repeats and empty lines, so there was much to drop and much to keep.
    EXPECT_LT(calls.size(), 6000u);
    EXPECT_GT(calls.size(), 2000u);
}

} // namespace
} // namespace lanzhou
