/*
 * Carries window operations from worker threads to the user-interface thread through one
 * mutex-guarded deque. Workers push sets and appends, or block in callAndWait until their call has
 * run. The user-interface thread empties the deque with drain in time-limited batches, and at exit
 * with closeAndFlush, which also lets waiting callers go. The m_wakeAsked flag limits wake
 * requests to one per batch.
 */
#include "OpQueue.h"

#include <memory>
#include <utility>

namespace lanzhou {

namespace {

// Beyond this a worker waits for the user-interface thread to catch up, so a fast worker cannot
// fill the memory with queued appends.
constexpr size_t kMaxQueuedOps = 1'000'000;
// 256 << 20 is 268,435,456 bytes of queued text; both limits are checked before an op is added, so
// one large op may carry the total past them.
constexpr size_t kMaxQueuedBytes = 256u << 20;

} // namespace

QueuedOp editorChange(QueuedOp::Kind kind, Editor editor, Text text) {
    QueuedOp op;
    op.kind = kind;
    op.editor = editor;
    op.text = std::move(text);
    return op;
}

OpQueue::OpQueue(std::function<void()> wake) : m_wake(std::move(wake)) {}

bool OpQueue::push(QueuedOp op) {
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        // Closing also ends this wait, so a blocked worker gets false instead of hanging.
        m_roomLeft.wait(lock, [this] {
            return m_closed || (m_ops.size() < kMaxQueuedOps && m_bytes < kMaxQueuedBytes);
        });
        if (m_closed)
            return false;
        m_bytes += op.text.size();
        m_ops.push_back(std::move(op));
        // Only the first push after a drain has started asks for a wake; later pushes ride on that
        // request.
        wake = !m_wakeAsked;
        m_wakeAsked = true;
    }
    if (wake)
        m_wake();
    return true;
}

void OpQueue::callAndWait(std::function<void(std::function<void()> finished)> work) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared so the signal held by both the call and abandon stays valid whichever of them runs,
    // even after this function has returned.
    auto done = std::make_shared<Done>();
    auto signal = [done] {
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    };
    QueuedOp op;
    op.kind = QueuedOp::Kind::Call;
    op.call = [work = std::move(work), signal] { work(signal); };
    op.abandon = signal;
    if (!push(std::move(op)))
        return;
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
}

bool OpQueue::drain(const std::function<void(QueuedOp&)>& apply, std::chrono::nanoseconds budget) {
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(m_mutex);
        // Cleared before any op is taken, so a push made while this batch runs asks for another
        // wake.
        m_wakeAsked = false;
    }
    for (;;) {
        QueuedOp op;
        {
            std::lock_guard lock(m_mutex);
            if (m_ops.empty()) {
                m_wakeAsked = false;
                return false;
            }
            if (std::chrono::steady_clock::now() - start > budget) {
                const bool wake = !m_wakeAsked;
                m_wakeAsked = true;
                if (wake)
                    m_wake();
                return true;
            }
            op = std::move(m_ops.front());
            m_ops.pop_front();
            m_bytes -= op.text.size();
        }
        m_roomLeft.notify_all();
        apply(op);
    }
}

void OpQueue::closeAndFlush(const std::function<void(QueuedOp&)>& apply) {
    std::deque<QueuedOp> left;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        left.swap(m_ops);
        m_bytes = 0;
    }
    m_roomLeft.notify_all();
    // Calls are let go unanswered: their workers return and end with the process.
    for (auto& op : left)
        if (op.kind != QueuedOp::Kind::Call)
            apply(op);
        else if (op.abandon)
            op.abandon();
}

size_t OpQueue::pending() const {
    std::lock_guard lock(m_mutex);
    return m_ops.size();
}

} // namespace lanzhou
