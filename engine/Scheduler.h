// Runs the frame-spanning tasks: starts them, resumes them when their waits are over, stops them.
#pragma once

#include "engine/Compat.h"  // <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Task.h"

namespace Engine {

class SceneComponent;
class Scheduler;

struct TaskRecord {
    Scheduler* scheduler = nullptr;
    TaskId id = 0;
    const void* owner = nullptr;
    Task::Handle root;
    std::coroutine_handle<> leaf;
    WaitKind kind = WaitKind::None;
    double until = 0;         // game or real time at which a timed wait ends
    uint64_t frame = 0;       // frame number from which a NextFrame wait may resume
    std::function<bool()> predicate;
    bool running = false;
    bool finished = false;
    bool stopped = false;
    void Finish();
};

class Scheduler {
public:
    struct Clock {
        double gameTime = 0;
        double realTime = 0;
        uint64_t frame = 0;
    };

    Scheduler() = default;
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the first pass at once. Returns 0 for a task that finished within it.
    // An exception escaping the first pass is rethrown here.
    TaskId Start(Task task, const void* owner);
    void Stop(TaskId id);
    void StopAll(const void* owner);
    bool IsRunning(TaskId id) const;
    size_t Count() const;
    size_t CountOwnedBy(const void* owner) const;

    // Resumes every task (existing when the pass starts) whose wait is over.
    // Exceptions escaping a task are passed to the handler, so that one faulty task does not
    // stop the others; the default handler writes them to the log.
    void Resume(const Clock& clock);
    void SetExceptionHandler(std::function<void(std::exception_ptr)> handler) { _onException = std::move(handler); }

    // The earliest game and real times at which a waiting task resumes (infinity when none
    // waits on that clock); false when a task waits for a frame or a condition, which must be
    // looked at in every frame.
    bool NextDeadlines(double& gameTime, double& realTime) const;

    const Clock& Now() const { return _clock; }
    void SetClock(const Clock& clock) { _clock = clock; }

    // The scheduler whose task is running, for the awaiters.
    static TaskRecord& RecordOf(Task::Handle h);

private:
    void Run(TaskRecord& r);
    void Sweep();

    friend struct TaskRecord;
    std::vector<std::unique_ptr<TaskRecord>> _records;
    bool _sweep = false;  // a task finished since the last sweep
    std::vector<TaskRecord*> _due;
    Clock _clock;
    TaskId _lastId = 0;
    int _resuming = 0;
    std::function<void(std::exception_ptr)> _onException;
};

inline void TaskRecord::Finish() {
    finished = true;
    scheduler->_sweep = true;
}

}  // namespace Engine
