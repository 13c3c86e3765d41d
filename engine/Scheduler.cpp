// The task scheduler and the coroutine plumbing of Task and its awaiters.
#include "engine/Scheduler.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/Log.h"

namespace Engine {

// Each started task gets one record, and this code moves it between running, waiting and gone.
// Start runs a task up to its first wait; the awaiters note in the record which coroutine to
// resume (the leaf) and what it waits for; Resume compares every record with the clock and runs
// those that are ready; Sweep destroys what finished or was stopped. A task awaited by another
// shares its parent's record, so a whole chain waits as one. When a coroutine ends, control passes
// here straight to its awaiting parent, and only the outermost one marks the record finished.
std::coroutine_handle<> Task::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    auto& p = h.promise();
    if (p.continuation) return p.continuation;
    if (p.record) p.record->Finish();
    return std::noop_coroutine();
}

// Returning the child's handle starts it at once on the same Run call. The child borrows the
// parent's record first, since its own awaiters look the record up through the promise.
std::coroutine_handle<> Task::await_suspend(std::coroutine_handle<promise_type> parent) {
    auto& child = _handle.promise();
    child.record = parent.promise().record;
    child.continuation = parent;
    if (child.record) child.record->leaf = _handle;
    return _handle;
}

void Task::await_resume() {
    if (_handle) {
        auto& p = _handle.promise();
        // The leaf goes back to the parent before the rethrow, so the record no longer points at
        // the finished child when the exception travels on.
        if (p.record) p.record->leaf = p.continuation;
        if (p.exception) std::rethrow_exception(p.exception);
    }
}

TaskRecord& Scheduler::RecordOf(Task::Handle h) {
    TaskRecord* r = h.promise().record;
    if (!r) throw std::logic_error("a task waited without being started by a scheduler");
    return *r;
}

void WaitForSeconds::await_suspend(Task::Handle h) const {
    auto& r = Scheduler::RecordOf(h);
    r.leaf = h;
    r.kind = WaitKind::GameSeconds;
    // An absolute time: 2.5 seconds asked for at game time 10 gives 12.5.
    r.until = r.scheduler->Now().gameTime + seconds;
}

void WaitForSecondsRealtime::await_suspend(Task::Handle h) const {
    auto& r = Scheduler::RecordOf(h);
    r.leaf = h;
    r.kind = WaitKind::RealSeconds;
    r.until = r.scheduler->Now().realTime + seconds;
}

void NextFrame::await_suspend(Task::Handle h) const {
    auto& r = Scheduler::RecordOf(h);
    r.leaf = h;
    r.kind = WaitKind::Frames;
    // A wait begun in frame 7 is ready from frame 8, so a second look in frame 7 leaves it asleep.
    r.frame = r.scheduler->Now().frame + 1;
}

void WaitUntil::await_suspend(Task::Handle h) {
    auto& r = Scheduler::RecordOf(h);
    r.leaf = h;
    r.kind = WaitKind::Until;
    r.predicate = std::move(predicate);
}

Scheduler::~Scheduler() {
    for (auto& r : _records)
        if (r->root) r->root.destroy();
}

TaskId Scheduler::Start(Task task, const void* owner) {
    if (!task.Valid()) return 0;
    auto record = std::make_unique<TaskRecord>();
    TaskRecord& r = *record;
    r.scheduler = this;
    r.id = ++_lastId;
    r.owner = owner;
    // From here the record owns the coroutine frame; Sweep or the destructor destroys it.
    r.root = task.Release();
    r.root.promise().record = &r;
    r.leaf = r.root;
    _records.push_back(std::move(record));
    // The task may start others and so grow _records; r stays valid because each record has its
    // own heap allocation.
    Run(r);
    // Id, outcome and exception are copied out first, because Sweep may erase the record r refers
    // to.
    const TaskId id = r.id;
    const bool done = r.finished || r.stopped;
    std::exception_ptr failure = r.finished ? r.root.promise().exception : nullptr;
    Sweep();
    if (failure) std::rethrow_exception(failure);
    return done ? 0 : id;
}

void Scheduler::Run(TaskRecord& r) {
    // The old wait is cleared before resuming, so the awaiter reached next sets a fresh one and
    // nothing left over can wake the task.
    r.kind = WaitKind::None;
    r.predicate = nullptr;
    r.running = true;
    // A counter rather than a flag: a running task can call Start, which nests another Run inside
    // this one.
    ++_resuming;
    r.leaf.resume();
    --_resuming;
    r.running = false;
}

void Scheduler::Stop(TaskId id) {
    for (auto& r : _records)
        if (r->id == id) r->stopped = true;
    Sweep();
}

void Scheduler::StopAll(const void* owner) {
    for (auto& r : _records)
        if (r->owner == owner) r->stopped = true;
    Sweep();
}

// Start gives 0 for a task that is already done, so a caller may keep that id and ask about it.
bool Scheduler::IsRunning(TaskId id) const {
    return id != 0 && std::any_of(_records.begin(), _records.end(),
                                  [id](const auto& r) { return r->id == id && !r->finished && !r->stopped; });
}

size_t Scheduler::Count() const {
    return std::count_if(_records.begin(), _records.end(), [](const auto& r) { return !r->finished && !r->stopped; });
}

size_t Scheduler::CountOwnedBy(const void* owner) const {
    return std::count_if(_records.begin(), _records.end(),
                         [owner](const auto& r) { return r->owner == owner && !r->finished && !r->stopped; });
}

// Destroys finished and stopped tasks, except those still on the call stack; a running task
// that was stopped is destroyed once it has suspended and control is back here.
void Scheduler::Sweep() {
    _sweep = false;
    // Callers up the stack still hold pointers to records, so only the coroutine frames may go
    // now.
    if (_resuming > 0) {
        // The records themselves go at the next sweep outside a pass.
        for (auto& r : _records)
            if (r->finished || r->stopped) {
                _sweep = true;
                if (r->root && !r->running) {
                    r->root.destroy();
                    // The emptied handle keeps the frame from being destroyed twice and makes
                    // Resume pass over the record.
                    r->root = {};
                }
            }
        return;
    }
    std::erase_if(_records, [this](const std::unique_ptr<TaskRecord>& r) {
        if (!(r->finished || r->stopped)) return false;
        if (r->running) {
            _sweep = true;  // once it is off the stack
            return false;
        }
        if (r->root) r->root.destroy();
        return true;
    });
}

// Waits ending at game times 12.5 and 14 give 12.5, with real time left at infinity. After false
// the two outputs cover only the records looked at so far and mean nothing.
bool Scheduler::NextDeadlines(double& gameTime, double& realTime) const {
    gameTime = realTime = std::numeric_limits<double>::infinity();
    for (const auto& r : _records) {
        if (r->finished || r->stopped || !r->root) continue;
        switch (r->kind) {
            case WaitKind::GameSeconds: gameTime = std::min(gameTime, r->until); break;
            case WaitKind::RealSeconds: realTime = std::min(realTime, r->until); break;
            case WaitKind::Frames:
            case WaitKind::Until: return false;
            case WaitKind::None: break;
        }
    }
    return true;
}

void Scheduler::Resume(const Clock& clock) {
    // Set before anything runs, so that new waits made during the pass count from this frame's
    // times.
    _clock = clock;
    // Tasks started during this pass wait for the next one: take the ids first.
    // The buffer is kept between passes, so a frame allocates nothing here.
    std::vector<TaskRecord*> due = std::move(_due);
    due.clear();
    for (auto& r : _records) due.push_back(r.get());
    // Records are not erased while the pass runs (Sweep only destroys frames), so the pointers hold.
    ++_resuming;
    for (TaskRecord* r : due) {
        // Checked for each record in turn, as a task resumed earlier in this pass may have stopped
        // this one.
        if (r->finished || r->stopped || !r->root) continue;
        bool ready = false;
        switch (r->kind) {
            // The margin absorbs rounding: a wait until 0.1 + 0.2, stored slightly above 0.3, is
            // over when the clock reads 0.3.
            case WaitKind::GameSeconds: ready = clock.gameTime >= r->until - 1e-9; break;
            case WaitKind::RealSeconds: ready = clock.realTime >= r->until - 1e-9; break;
            case WaitKind::Frames: ready = clock.frame >= r->frame; break;
            case WaitKind::Until: ready = r->predicate && r->predicate(); break;
            case WaitKind::None: ready = false; break;
        }
        if (!ready) continue;
        Run(*r);
        // The promise is still readable: Sweep spares the frame of a running task, and nothing
        // sweeps between Run and here.
        if (r->finished && r->root.promise().exception) {
            auto failure = r->root.promise().exception;
            r->root.promise().exception = nullptr;
            if (_onException) _onException(failure);
            else {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    Log::Write(std::string("Task failed: ") + e.what());
                } catch (...) {
                    Log::Write("Task failed");
                }
            }
        }
    }
    --_resuming;
    _due = std::move(due);
    if (_sweep) Sweep();
}

}  // namespace Engine
