#pragma once

#include "AppState.h"
#include "Extract.h"
#include "WindowOps.h"

#include <functional>

namespace lanzhou {

/// The deepest level a crawl runs; only levels below it store their keywords.
inline constexpr int kLastLevel = 15;

/// Handler of the start button: checks the seeds, clears the results and starts level 1.
void StartCrawl(AppState& state, WindowOps& window);

/// Runs level `level` (1 to 15) on the calling thread, then completes the crawl or starts the
/// next level; `state` and `window` must outlive every level it starts.
void runLevel(AppState& state, WindowOps& window, int level);

/// Starts `runLevel` for `level` on a detached worker; does nothing outside 2 to 15.
void startLevel(AppState& state, WindowOps& window, int level);

/// Replaces the wait between requests (tests record it); an empty function restores sleeping.
void setCrawlSleep(std::function<void(int milliseconds)> sleep);

/// Replaces the fetch of a keyword's related keywords (tests script the answers); an empty
/// function restores the real HTTP request.
void setRelatedKeywordsSource(std::function<RelatedKeywords(const Text& keyword)> source);

} // namespace lanzhou
