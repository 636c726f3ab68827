/*
 * Starts background work either through a replaceable starter function or on a detached thread.
 * The starter is copied out under the mutex and called after the lock is released, so it may be
 * swapped while workers start.
 */
#include "Worker.h"

#include <mutex>
#include <thread>

namespace lanzhou {

namespace {
std::mutex g_starterMutex;
std::function<void(std::function<void()>)> g_starter;
} // namespace

void startWorker(std::function<void()> work) {
    std::function<void(std::function<void()>)> starter;
    {
        std::lock_guard lock(g_starterMutex);
        starter = g_starter;
    }
    if (starter) {
        starter(std::move(work));
        return;
    }
    std::thread(std::move(work)).detach();
}

void setWorkerStarter(std::function<void(std::function<void()>)> starter) {
    std::lock_guard lock(g_starterMutex);
    g_starter = std::move(starter);
}

} // namespace lanzhou
