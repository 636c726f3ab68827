/*
 * Tests the operation queue that worker threads fill and a user-interface thread drains. The first
 * test runs three workers against a fake user-interface thread and checks that each worker's
 * appends keep their order and that a waited call sees all of that worker's earlier pushes. The
 * second test runs on a single thread and covers wake counts, a drain nested inside a handler, and
 * closing the queue.
 */
#include "OpQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace lanzhou {
namespace {

// A stand-in user-interface thread: drains whenever woken, as the event loop would.
class FakeUiThread {
public:
    FakeUiThread() : m_queue([this] { m_woken = true; }) {}

    void run(const std::atomic<bool>& stop) {
        while (!stop) {
            // Clearing the flag before draining means a push made during the drain sets it again,
            // so the next pass picks that push up.
            if (m_woken.exchange(false))
                m_queue.drain([this](QueuedOp& op) { apply(op); }, std::chrono::milliseconds(5));
            std::this_thread::yield();
        }
    }
    void apply(QueuedOp& op) {
        if (op.kind == QueuedOp::Kind::Call)
            op.call();
        else
            m_applied.push_back(op.text);
    }
    OpQueue m_queue;
    std::atomic<bool> m_woken{false};
    std::vector<Text> m_applied;
};

TEST(OpQueueTest, KeepsEachWorkersOrderAndCallsSeeEverythingBefore) {
    FakeUiThread ui;
    std::atomic<bool> stop{false};
    std::thread uiThread([&] { ui.run(stop); });
    std::vector<std::thread> workers;
    std::vector<size_t> seen(3);
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 2000; ++i)
                ui.m_queue.push(editorChange(QueuedOp::Kind::Append, Editor::Results,
                                             std::to_string(w) + ":" + std::to_string(i)));
            // Counting this worker's own entries from inside the call shows that all 2000 of its
            // pushes were applied before the call ran; finished() lets the worker go.
            ui.m_queue.callAndWait([&, w](std::function<void()> finished) {
                size_t mine = 0;
                for (const Text& text : ui.m_applied)
                    mine += text.rfind(std::to_string(w) + ":", 0) == 0;
                seen[static_cast<size_t>(w)] = mine;
                finished();
            });
        });
    for (auto& worker : workers)
        worker.join();
    // Each worker's callAndWait has already returned, so every operation has been applied before
    // the loop is stopped.
    stop = true;
    uiThread.join();
    for (size_t w = 0; w < 3; ++w)
        EXPECT_EQ(seen[w], 2000u);
    ASSERT_EQ(ui.m_applied.size(), 6000u);
    std::vector<int> next(3, 0);
    for (const Text& text : ui.m_applied) {
        // Worker numbers are 0 to 2, so the first character alone identifies the worker.
        const int w = text[0] - '0';
        EXPECT_EQ(text, std::to_string(w) + ":" + std::to_string(next[static_cast<size_t>(w)]++));
    }
}

TEST(OpQueueTest, NestedDrainGoesOnInOrderAndCloseFlushesSetsAndAppends) {
    int wakes = 0;
    OpQueue queue([&] { ++wakes; });
    std::vector<Text> applied;
    queue.push(editorChange(QueuedOp::Kind::Append, Editor::Results, "a"));
    queue.push(editorChange(QueuedOp::Kind::Set, Editor::Results, "b"));
    queue.push(editorChange(QueuedOp::Kind::Append, Editor::Results, "b2"));
    // Three pushes before any drain give only one wake.
    EXPECT_EQ(wakes, 1);
    int depth = 0;
    queue.drain(
        [&](QueuedOp& op) {
            applied.push_back(op.text + "@" + std::to_string(depth));
            // The first handler opens a modal box, whose loop drains the operations after it.
            if (op.text == "a") {
                ++depth;
                // The inner drain takes b and b2, so the outer drain finds nothing left and does
                // not apply them twice.
                queue.drain([&](QueuedOp& inner) { applied.push_back(inner.text + "@1"); },
                            std::chrono::seconds(1));
                --depth;
            }
        },
        std::chrono::seconds(1));
    EXPECT_EQ(applied, (std::vector<Text>{"a@0", "b@1", "b2@1"}));
    queue.push(editorChange(QueuedOp::Kind::Append, Editor::Results, "c"));
    // A push after the queue was emptied wakes it again.
    EXPECT_EQ(wakes, 2);
    // A worker waiting for a call when the queue closes is let go without the call running.
    std::atomic<bool> ran{false};
    std::thread waiting([&] { queue.callAndWait([&](std::function<void()>) { ran = true; }); });
    // Waiting for two pending operations ("c" and the call) makes sure the call is queued before
    // the close.
    while (queue.pending() < 2)
        std::this_thread::yield();
    queue.closeAndFlush([&](QueuedOp& op) { applied.push_back(op.text); });
    waiting.join();
    EXPECT_FALSE(ran);
    // Once the queue is closed, push refuses the operation and returns false.
    EXPECT_FALSE(queue.push(editorChange(QueuedOp::Kind::Append, Editor::Results, "late")));
    queue.callAndWait([&](std::function<void()>) { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(applied, (std::vector<Text>{"a@0", "b@1", "b2@1", "c"}));
    EXPECT_EQ(queue.pending(), 0u);
}

} // namespace
} // namespace lanzhou
