/*
 * Keeps a single progress line on standard error, redrawn in place with a carriage return and an
 * erase-line escape. update and waiting store their state under the mutex and call draw. tick
 * redraws only while a wait is shown, so its countdown moves. draw joins format's counts with
 * waitNote's countdown and clears the wait once its deadline passes. All times come from the given
 * clock, so pacing and rates follow it.
 */
#include "Progress.h"

#include <cstdio>

namespace lanzhou::cli {

namespace {

constexpr int64_t kRedrawMs = 100;

std::string duration(int64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lldh%02lldm", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds % 3600 / 60));
    else
        std::snprintf(text, sizeof text, "%lldm%02llds", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

ProgressLine::ProgressLine(bool enabled, BatchClock& clock)
    : m_enabled(enabled), m_clock(clock), m_start(clock.nowMs()), m_levelStart(m_start) {}

void ProgressLine::update(const BatchProgress& progress) {
    if (!m_enabled)
        return;
    std::lock_guard lock(m_mutex);
    const int64_t now = m_clock.nowMs();
    const bool newLevel = progress.level != m_level;
    if (newLevel) {
        m_level = progress.level;
        m_levelStart = now;
    }
    m_progress = progress;
    m_hasProgress = true;
    // A redraw is skipped while the last one is under 100 ms old, unless a new level began,
    // nothing was drawn yet (m_lastDraw is -1), or the level's last keyword is done.
    if (!newLevel && m_lastDraw >= 0 && now - m_lastDraw < kRedrawMs &&
        progress.done != progress.total)
        return;
    draw(now);
}

void ProgressLine::waiting(int64_t milliseconds, const std::string& reason) {
    if (!m_enabled)
        return;
    std::lock_guard lock(m_mutex);
    const int64_t now = m_clock.nowMs();
    m_waitUntil = now + milliseconds;
    m_waitReason = reason;
    draw(now);
}

void ProgressLine::tick() {
    if (!m_enabled)
        return;
    std::lock_guard lock(m_mutex);
    const int64_t now = m_clock.nowMs();
    // m_waitUntil above zero means a wait is shown; draw resets it to zero once it passes, so
    // ticks stop redrawing.
    if (m_waitUntil > 0 && now - m_lastDraw >= kRedrawMs)
        draw(now);
}

void ProgressLine::draw(int64_t now) {
    m_lastDraw = now;
    std::string line;
    if (m_hasProgress)
        line = format(m_progress, now - m_start, now - m_levelStart);
    if (now < m_waitUntil) {
        const std::string note = waitNote(m_waitUntil - now, m_waitReason);
        // Before the first keyword is done there is no count to go after.
        line += line.empty() ? note.substr(2) : note;
    } else {
        m_waitUntil = 0;
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressLine::clear() {
    std::lock_guard lock(m_mutex);
    if (!m_drawn)
        return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    m_drawn = false;
}

std::string ProgressLine::waitNote(int64_t leftMs, const std::string& reason) {
    // Rounds up: 1 ms and 1000 ms both show 1 s, 1001 ms shows 2 s.
    const int64_t seconds = (leftMs + 999) / 1000;
    return ", waiting " + std::to_string(seconds) + " s" +
           (reason.empty() ? "" : " (" + reason + ")");
}

std::string ProgressLine::format(const BatchProgress& p, int64_t elapsedMs, int64_t levelMs) {
    // Requests per second over the whole run, not the level; 0 before any time has passed.
    const double rate = elapsedMs > 0 ? static_cast<double>(p.requests) * 1000.0 / elapsedMs : 0.0;
    std::string left = "-";
    if (p.done > 0 && p.done <= p.total) {
        // Extrapolates the level's pace: 30 s into a level with 10 of 40 keywords done gives 3 s
        // each, and 30 left shows 1m30s.
        const double perKeyword = static_cast<double>(levelMs) / static_cast<double>(p.done);
        left = duration(
            static_cast<int64_t>(perKeyword * static_cast<double>(p.total - p.done) / 1000.0));
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "level %d/%d: %zu/%zu keywords, %zu found, %.1f req/s, %zu failed, %s left",
                  p.level, p.depth, p.done, p.total, p.found, rate, p.failed, left.c_str());
    return text;
}

} // namespace lanzhou::cli
