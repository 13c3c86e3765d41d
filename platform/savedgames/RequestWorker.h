// The request machinery both saved-games services share: one worker thread takes the requests in
// order, and each answer is posted to the game's thread exactly once (Runtime::Post).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Log.h"
#include "engine/Runtime.h"

namespace Velmora::Platform {

// Derived is the service's shared state (kept alive by every answer still to run); Item is what
// its queue holds.
template <class Derived, class Item>
class RequestWorker : public std::enable_shared_from_this<Derived> {
public:
    using Reply = std::function<void()>;

    Engine::Runtime* rt = nullptr;
    bool lockstep = false;  // main thread only: each request waits for its answer to be posted
    // Optional, set before the worker starts: ends the request the worker is working on, for a
    // flush that has run out of time (called on the flushing thread, as often as it waits).
    std::function<void()> cutShort;

    size_t Outstanding() const { return _outstanding; }

    // Starts the worker thread; `run` takes the requests with Next.
    void StartWorker(std::function<void()> run) { _worker = std::thread(std::move(run)); }

    // Posts an answer; it counts as answered once it has run.
    void Answer(Reply fn) {
        rt->Post([fn = std::move(fn), self = this->shared_from_this()] {
            fn();
            --self->_outstanding;
            self->_answered.notify_all();
        });
        {
            std::lock_guard lock(_mutex);
            --_unposted;
        }
        _answered.notify_all();
    }

    // Queues a request; once the worker is stopped, `refused` makes its answer at once.
    void Submit(Item item, const std::function<Reply(Item&)>& refused) {
        ++_outstanding;
        ++_unposted;
        bool queued = false;
        {
            std::lock_guard lock(_mutex);
            if (!_stopped) {
                _queue.push_back(std::move(item));
                _work.notify_one();
                queued = true;
            }
        }
        if (!queued) {
            Answer(refused(item));
            return;
        }
        // Headless runs keep their own clock: each answer is posted before the script goes on,
        // so the script's frames see the service answer as a player's would (bounded by the
        // request's time-out, which the worker enforces).
        if (!lockstep) return;
        std::unique_lock lock(_mutex);
        _answered.wait(lock, [this] { return _unposted == 0; });
    }

    // Worker thread: waits for the next request; false once stopped with nothing left. giveUp:
    // a flush ran out of time, so the request is to be answered unsent.
    bool Next(Item& next, bool& giveUp) {
        std::unique_lock lock(_mutex);
        _work.wait(lock, [&] { return _stop || !_queue.empty(); });
        if (_queue.empty()) return false;
        next = std::move(_queue.front());
        _queue.pop_front();
        giveUp = _abandon;
        return true;
    }

    // Worker thread: a flush has run out of time (or the worker is stopping), so a request that
    // would wait to try again is to give up instead.
    bool GivingUp() {
        std::lock_guard lock(_mutex);
        return _abandon || _stop;
    }

    // Runs the answers as they come, for up to timeoutSeconds; after that the requests still
    // queued are given up (logged with `what`) and the one under way is cut short (cutShort).
    // False if that happened.
    bool Flush(double timeoutSeconds, const std::string& what) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
        bool intime = true;
        for (;;) {
            rt->DrainPosted();
            if (_outstanding == 0) break;
            bool givingUp = false;
            {
                std::lock_guard lock(_mutex);
                if (Clock::now() >= deadline && !_abandon) {
                    _abandon = true;
                    intime = false;
                    Engine::Log::Write(what + " requests still waiting at quit were given up");
                }
                givingUp = _abandon;
            }
            // Again at every pass: a request the worker took just before the give-up is ended too.
            if (givingUp && cutShort) cutShort();
            std::unique_lock lock(_mutex);
            _answered.wait_for(lock, std::chrono::milliseconds(5));
        }
        std::lock_guard lock(_mutex);
        _abandon = false;
        return intime;
    }

    // Flush, then stop the worker; what is asked later is refused at once.
    void Shutdown(double timeoutSeconds, const std::string& what) {
        Flush(timeoutSeconds, what);
        Stop(false);
        // Anything queued between the flush and the stop is answered by Submit's refusal.
        Flush(1, what);
    }

    // Stops the worker; dropQueued: the runtime is going away, nobody is left to answer.
    void Stop(bool dropQueued) {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
            _stopped = true;
            if (dropQueued) _queue.clear();
        }
        _work.notify_all();
        if (_worker.joinable()) _worker.join();
    }

private:
    std::mutex _mutex;
    std::condition_variable _work, _answered;
    std::deque<Item> _queue;
    bool _stop = false, _abandon = false, _stopped = false;
    std::atomic<size_t> _outstanding{0};
    std::atomic<size_t> _unposted{0};  // submitted, and the worker has not posted the answer yet
    std::thread _worker;
};

}  // namespace Velmora::Platform
