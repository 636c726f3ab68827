#pragma once

#include "AppState.h"
#include "Source.h"
#include "WindowOps.h"

#include <memory>

namespace lanzhou {

/// The deepest level a crawl runs; only levels below it store their keywords.
inline constexpr int kLastLevel = 15;

/// Handler of the start button: checks the seeds, clears the results and starts level 1 with
/// `context` (the original service, real sleeps and default settings when null).
void StartCrawl(AppState& state, WindowOps& window, std::shared_ptr<const CrawlContext> context);

/// Runs level `level` (1 to 15) on the calling thread with `context`'s source, sleep and HTTP
/// settings, then completes the crawl or starts the next level with the same context; `state`
/// and `window` must outlive every level it starts.
void runLevel(AppState& state, WindowOps& window, int level,
              std::shared_ptr<const CrawlContext> context);

/// Starts `runLevel` for `level` on a detached worker; does nothing outside 2 to 15.
void startLevel(AppState& state, WindowOps& window, int level,
                std::shared_ptr<const CrawlContext> context);

} // namespace lanzhou
