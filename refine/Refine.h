#pragma once

#include "WindowOps.h"

namespace lanzhou {

/// Handler of the filter button: starts `RunSeedFilter` on a detached worker.
void StartSeedFilter(WindowOps& window);

/// Handler of the dedupe button: starts `RunDuplicateRemoval` on a detached worker.
void StartDuplicateRemoval(WindowOps& window);

} // namespace lanzhou
