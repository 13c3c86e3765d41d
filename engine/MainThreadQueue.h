// Work that other threads hand to the main thread: posted from anywhere, run early in the next
// frame, in the order posted.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace Engine {

class MainThreadQueue {
public:
    // Queues fn; then calls the wake-up (on the posting thread). Thread-safe.
    void Post(std::function<void()> fn);
    // Called after each Post, to wake a main loop that sleeps. Thread-safe.
    void SetWakeUp(std::function<void()> wake);
    // Runs what has been posted so far, one batch: what the callbacks post in turn runs at the
    // next call. Main thread only. Returns how many ran.
    size_t Drain() {
        // Nearly every frame finds nothing: no lock then (a post that comes meanwhile waits a frame).
        if (!Pending()) return 0;
        return DrainBatch();
    }
    // Whether something waits (read without the lock).
    bool Pending() const { return _count.load(std::memory_order_acquire) > 0; }

private:
    size_t DrainBatch();

    std::mutex _mutex;
    std::vector<std::function<void()>> _posted;
    std::function<void()> _wake;      // under _mutex
    std::atomic<size_t> _count{0};    // _posted.size(), read without the lock
};

}  // namespace Engine
