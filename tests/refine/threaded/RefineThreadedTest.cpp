#include "Refine.h"

#include "FakeWindow.h"
#include "Gbk.h"
#include "Text.h"
#include "Worker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace lanzhou {
namespace {

using test::FakeWindow;

// Workers start on real threads, kept so the test can wait for them before the window dies.
class JoinedWorkers {
public:
    JoinedWorkers() {
        setWorkerStarter([this](std::function<void()> work) {
            std::lock_guard lock(m_mutex);
            m_threads.emplace_back(std::move(work));
        });
    }
    ~JoinedWorkers() {
        setWorkerStarter({});
        joinAll();
    }
    void joinAll() {
        std::lock_guard lock(m_mutex);
        for (auto& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

Text numbered(const char* prefix, int i) {
    return prefix + IntToText(i % 97);
}

// Two filters and two removals at once, beside a crawl that appends batches and sets its
// progress, while the user types into both editors: no crash, no race, every run finishes and
// appends only whole lines that were in the editor at some point.
TEST(RefineThreadedTest, RunsBesideEachOtherACrawlAndTheUser) {
    FakeWindow window;
    std::set<Text> known = {"typed"};
    Text results;
    for (int i = 0; i < 3000; ++i) {
        const Text line = numbered(i % 3 ? "\xB9\xD8"
                                           "key"
                                         : "other",
                                   i * 7);
        known.insert(line);
        results += line + "\r\n";
    }
    for (int i = 0; i < 200; ++i)
        known.insert(numbered("crawl", i));
    window.setText(Editor::Seed, "\xB9\xD8\r\ncrawl\r\ntyped");
    window.setText(Editor::Results, results);

    {
        JoinedWorkers workers;
        std::thread crawl([&] {
            for (int i = 0; i < 200; ++i) {
                window.setText(Editor::Status, "  crawling " + IntToText(i));
                window.appendText(Editor::Results, numbered("crawl", i) + "\r\n");
            }
        });
        StartSeedFilter(window);
        StartDuplicateRemoval(window);
        std::thread user([&] {
            for (int i = 0; i < 200; ++i) {
                window.setText(Editor::Seed, i % 2 ? "typed" : "\xB9\xD8\r\ncrawl");
                window.appendText(Editor::Results, "typed\r\n");
            }
        });
        StartSeedFilter(window);
        StartDuplicateRemoval(window);
        crawl.join();
        user.join();
        workers.joinAll();
    }

    int filterDone = 0;
    int dedupeDone = 0;
    const Text filterClosing = gbk(" 提纯完成，现在还有 ");
    const Text dedupeClosing = gbk(" 去重复完成，现在还有 ");
    for (const auto& call : window.callsOf("append")) {
        if (call.target == "status") {
            filterDone += call.text.starts_with(filterClosing);
            dedupeDone += call.text.starts_with(dedupeClosing);
            continue;
        }
        ASSERT_TRUE(call.text.ends_with("\r\n"));
        EXPECT_TRUE(known.count(call.text.substr(0, call.text.size() - 2)))
            << testing::PrintToString(call.text);
    }
    EXPECT_EQ(filterDone, 2);
    EXPECT_EQ(dedupeDone, 2);
}

} // namespace
} // namespace lanzhou
