#pragma once

#include <functional>

namespace lanzhou {

/// Starts `work` on a new thread and detaches it at once; nobody joins or waits for it.
void startWorker(std::function<void()> work);

/// Replaces how workers start (tests run them inline or count them); an empty function
/// restores detached threads.
void setWorkerStarter(std::function<void(std::function<void()>)> starter);

} // namespace lanzhou
