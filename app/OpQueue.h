#pragma once

#include "Text.h"
#include "WindowOps.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace lanzhou {

/// One window operation a worker handed to the user-interface thread.
struct QueuedOp {
    enum class Kind { Set, Append, Call };
    Kind kind = Kind::Call;
    Editor editor = Editor::Status;
    Text text;
    /// For a call: the work, which lets its waiting worker go once it is finished.
    std::function<void()> call;
    /// For a call: lets its waiting worker go when the call will never run.
    std::function<void()> abandon;
};

/// A set or an append of `text` to `editor`.
QueuedOp editorChange(QueuedOp::Kind kind, Editor editor, Text text);

/// The first-in first-out road of workers' window operations to the user-interface thread.
/// Sets and appends return as soon as they are queued; a call waits until every earlier
/// operation and the call itself are done. The user-interface thread applies everything in order.
class OpQueue {
public:
    /// `wake` asks the user-interface thread to run `drain` soon; it is called from any thread,
    /// once per batch of operations.
    explicit OpQueue(std::function<void()> wake);

    /// Queues a set or an append and returns; waits only while very much is already queued.
    /// False (and dropped) once the queue is closed.
    bool push(QueuedOp op);

    /// Queues `work` behind everything queued so far and waits until it has called its
    /// `finished`; once the queue is closed (the process is ending) it returns at once without
    /// running `work`, so workers wind down instead of waiting for ever.
    void callAndWait(std::function<void(std::function<void()> finished)> work);

    /// User-interface thread: applies queued operations in order with `apply` (which runs calls
    /// too) until the queue is empty or `budget` has passed; true when some are left, in which
    /// case `wake` has been asked again. A nested run (from a modal box inside `apply`) goes on
    /// with the operations queued after the one whose handler opened the box, so workers'
    /// changes are still shown and saved while the box is open.
    bool drain(const std::function<void(QueuedOp&)>& apply, std::chrono::nanoseconds budget);

    /// User-interface thread, at exit: refuses every later operation and applies those still
    /// queued with `apply`, so nothing a worker was told is done gets lost.
    void closeAndFlush(const std::function<void(QueuedOp&)>& apply);

    /// Number of operations waiting.
    size_t pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_roomLeft;
    std::deque<QueuedOp> m_ops;
    size_t m_bytes = 0;
    bool m_wakeAsked = false;
    bool m_closed = false;
    std::function<void()> m_wake;
};

} // namespace lanzhou
