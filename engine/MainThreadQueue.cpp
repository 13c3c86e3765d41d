/*
 * Posts collect in a vector under a mutex, and a drain swaps the whole vector out and runs it
 * unlocked, so callbacks can post again without deadlock.
 */
#include "engine/MainThreadQueue.h"

#include "engine/Guarded.h"

namespace Engine {

void MainThreadQueue::Post(std::function<void()> fn) {
    std::lock_guard lock(_mutex);
    _posted.push_back(std::move(fn));
    _count.store(_posted.size(), std::memory_order_release);
    // Called with _mutex held, so the wake-up must not call Post or SetWakeUp.
    if (_wake) _wake();
}

void MainThreadQueue::SetWakeUp(std::function<void()> wake) {
    std::lock_guard lock(_mutex);
    _wake = std::move(wake);
}

size_t MainThreadQueue::DrainBatch() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(_mutex);
        batch.swap(_posted);
        _count.store(0, std::memory_order_release);
    }
    for (auto& fn : batch) detail::Guarded(nullptr, "posted callback", fn);
    return batch.size();
}

}  // namespace Engine
