#pragma once

#include "AppState.h"
#include "WindowOps.h"

namespace lanzhou {

/// Handler of the start button: checks the seeds, clears the results and starts level 1.
void StartCrawl(AppState& state, WindowOps& window);

} // namespace lanzhou
