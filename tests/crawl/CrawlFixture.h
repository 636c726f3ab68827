#pragma once

#include "AppState.h"
#include "Crawl.h"
#include "FakeWindow.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lanzhou::test {

/// Scripted answers per keyword; records every keyword asked for, in order.
class FakeSource : public Source {
public:
    const std::string& given() const override { return m_given; }
    /// The scripted answer for `keyword`, as an answer that was read.
    FetchResult fetch(const Text& keyword, const HttpSettings& http) const override;
    /// Answers `keyword` with `answer` from now on.
    void answer(const Text& keyword, RelatedKeywords answer);
    /// Runs `action` just before answering `keyword`.
    void onRequest(const Text& keyword, std::function<void()> action);
    /// The answer for `keyword`; a page without the block for keywords never scripted.
    RelatedKeywords answerFor(const Text& keyword) const;
    /// Every keyword asked for so far.
    std::vector<Text> requests() const;

private:
    std::string m_given = "scripted";
    mutable std::mutex m_mutex;
    std::map<Text, RelatedKeywords> m_answers;
    std::map<Text, std::function<void()>> m_actions;
    mutable std::vector<Text> m_requests;
};

/// Installs the worker seam and builds a crawl context: workers are queued and run by
/// `runWorkers` on the test thread (or on real threads joined by `joinWorkers`), waits are
/// recorded instead of slept, keywords are answered by `m_source`.
class CrawlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs queued workers one after the other, including those they start, until none is left.
    void runWorkers();
    /// Makes later workers start on real threads.
    void useThreads();
    /// Joins every started thread, including threads started by threads being joined.
    void joinWorkers();
    /// The status texts set so far, in order.
    std::vector<Text> statuses() const;
    /// The waits asked for so far, in milliseconds.
    std::vector<int> sleeps() const;

    AppState m_state;
    FakeWindow m_window;
    std::shared_ptr<FakeSource> m_sourceOwner = std::make_shared<FakeSource>();
    FakeSource& m_source = *m_sourceOwner;
    /// The scripted source and the recording sleep; crawls of the test take it.
    std::shared_ptr<CrawlContext> m_context;

private:
    mutable std::mutex m_mutex;
    bool m_threads = false;
    std::deque<std::function<void()>> m_queued;
    std::vector<std::thread> m_started;
    std::vector<int> m_sleeps;
};

} // namespace lanzhou::test
