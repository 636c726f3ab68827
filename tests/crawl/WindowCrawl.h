#pragma once

#include "Source.h"
#include "Text.h"

#include <memory>

namespace lanzhou::test {

/// Runs the window's crawl headless on the calling thread, through `runLevel` with a recording
/// fake window and no waits, and returns the results editor's text at the end.
Text windowCrawl(const Text& seeds, int depth, std::shared_ptr<const CrawlContext> context);

} // namespace lanzhou::test
