// Frame-spanning tasks: first pass, waits in game and real time, stopping, nesting.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

// Its coroutines write to one shared log, so a test reads from the order and number of entries
// which steps ran and when. The log belongs to the component, so it outlasts a stopped task.
class Recorder : public Engine::SceneComponent {
public:
    std::vector<std::string> log;
    Engine::Task Ticks(double every, int count) {
        log.push_back("first");
        for (int i = 0; i < count; ++i) {
            co_await Engine::WaitForSeconds(every);
            // The time is cut to four characters, so 1.000000 is logged as 1.00 and rounding in
            // the later digits cannot fail a comparison.
            log.push_back("tick " + std::to_string(i) + " at " + std::to_string(Rt().GameTime()).substr(0, 4));
        }
        log.push_back("done");
    }
    // Logs nothing before its wait, so an entry in the log proves that real time alone brought the
    // task back.
    Engine::Task RealTime(double seconds) {
        co_await Engine::WaitForSecondsRealtime(seconds);
        log.push_back("real");
    }
    Engine::Task Inner() {
        log.push_back("inner start");
        co_await Engine::WaitForSeconds(1);
        log.push_back("inner end");
    }
    Engine::Task Outer() {
        log.push_back("outer start");
        // Awaiting runs the inner task's first pass at once, and the outer one goes on only after
        // the inner one has ended.
        co_await Inner();
        log.push_back("outer end");
    }
    Engine::Task StopsItself() {
        log.push_back("before");
        // A running coroutine cannot be cut off in mid-statement: the body goes on to the next
        // co_await, and the stop shows there, as it is not resumed.
        StopAllTasks();
        co_await Engine::NextFrame();
        log.push_back("never");
    }
    Engine::Task Throws() {
        // The wait moves the throw out of StartTask and into a later frame, where the scheduler is
        // the one resuming the task.
        co_await Engine::NextFrame();
        throw std::runtime_error("task fault");
    }
};

class TaskTest : public EngineTest {
protected:
    Recorder& Make() {
        auto& r = scene->CreateObject("Recorder").AddComponent<Recorder>();
        Activate();
        return r;
    }
};

TEST_F(TaskTest, FirstPassRunsInsideStartAndWaitsFollowGameTime) {
    Recorder& r = Make();
    const Engine::TaskId id = r.StartTask(r.Ticks(1.0, 3));
    EXPECT_EQ(r.log, std::vector<std::string>{"first"});
    EXPECT_TRUE(r.IsTaskRunning(id));
    // Sixty frames make one second here, so after 59 the first wait is still one frame short.
    Frames(59);
    EXPECT_EQ(r.log.size(), 1u);
    Frames(1);  // one game second after the start
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[1], "tick 0 at 1.00");
    Frames(120);
    EXPECT_EQ(r.log.back(), "done");
    EXPECT_FALSE(r.IsTaskRunning(id));
    // A finished task leaves the scheduler, not just its running state.
    EXPECT_EQ(rt->Scheduler().Count(), 0u);
}

TEST_F(TaskTest, TimeScaleZeroFreezesGameWaitsButNotRealTimeWaits) {
    Recorder& r = Make();
    r.StartTask(r.Ticks(1.0, 1));
    r.StartTask(r.RealTime(1.0));
    rt->SetTimeScale(0);
    // Two real seconds pass, enough for the real-time wait of one, while the game clock stands
    // still.
    Frames(120);
    EXPECT_EQ(r.log, (std::vector<std::string>{"first", "real"}));
    rt->SetTimeScale(1);
    // No game time passed during the freeze, so the game wait still needs its whole second, which
    // is 60 frames.
    Frames(60);
    EXPECT_EQ(r.log.back(), "done");
}

TEST_F(TaskTest, AStalledFrameAdvancesGameTimeByAThirdOfASecondAtMost) {
    Recorder& r = Make();
    r.StartTask(r.Ticks(1.0, 1));
    rt->Frame(10.0);
    EXPECT_NEAR(rt->GameTime(), 1.0 / 3, 1e-12);
    // A third of a second of game time is short of the one-second wait, although ten real seconds
    // have gone by.
    EXPECT_EQ(r.log.size(), 1u);
    EXPECT_DOUBLE_EQ(rt->RealTime(), 10.0);
}

// A window sleeps until the next task is due and then catches up: the time slept passes as
// frames would have, unlike one long frame (above), and work of any kind ends the rest.
TEST_F(TaskTest, AWindowSleepsUntilTheNextTaskAndCatchesUpAsIfEveryFrameHadRun) {
    Recorder& r = Make();
    r.StartTask(r.Ticks(1.0, 3));
    Frames(2);  // past the first fixed step: until then it is not known that it has no per-frame work
    EXPECT_NEAR(rt->SecondsUntilWork(), 1.0 - 2.0 / 60, 1e-9);
    // Game time goes from 2/60 to about 2.53 s, so the ticks due at 1 and 2 s both run, each
    // logged with its own due time rather than the time of waking.
    rt->FrameAfterRest(2.5);
    EXPECT_EQ(r.log, (std::vector<std::string>{"first", "tick 0 at 1.00", "tick 1 at 2.00"}));
    EXPECT_NEAR(rt->GameTime(), 2.0 / 60 + 2.5, 1e-9);
    // The 2 frames already run plus 2.5 s at 60 a second, which is 150.
    EXPECT_EQ(rt->FrameCount(), 152u);
    EXPECT_NEAR(rt->SecondsUntilWork(), 3.0 - rt->GameTime(), 1e-9);

    int wakes = 0;
    rt->SetWakeUp([&] { ++wakes; });
    rt->Post([] {});
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(rt->SecondsUntilWork(), 0) << "posted work";
    // Runs the posted work first, so that the zero checked next can come only from the new task.
    Frames(1);
    // The lambda captures nothing and takes the recorder as a parameter: parameters live in the
    // coroutine's frame, while captures would go with the temporary lambda at the end of this
    // statement.
    r.StartTask([](Recorder& self) -> Engine::Task {
        co_await Engine::NextFrame();
        self.log.push_back("next frame");
    }(r));
    EXPECT_EQ(rt->SecondsUntilWork(), 0) << "a task waiting for the next frame";
    // Takes game time from about 2.55 to 3.55 s, past the last tick at 3 s, so the log ends with
    // "done" and no task remains.
    rt->FrameAfterRest(1.0);
    EXPECT_EQ(r.log.back(), "done");
    EXPECT_EQ(rt->SecondsUntilWork(), std::numeric_limits<double>::infinity()) << "nothing waits";
    // The callback refers to a local counter, and the runtime belongs to the fixture, which
    // outlives this body.
    rt->SetWakeUp(nullptr);
}

// Every loop drives the same frame function, Tick, with its own pace: the window a frame at a
// time or after a sleep, the headless driver in whole stepped frames. Over the same real time
// each comes to the same frames, game time and task ticks as stepping every frame, with a
// component that needs every frame and without one (when idle frames are leapt over).
class EveryFrame : public Engine::SceneComponent {
public:
    int updates = 0;
    // Counts the calls, so a leap that skipped updates this component needs would show as a lower
    // number than stepping gives.
    void Update() override { ++updates; }
};

TEST(FramePaceTest, EveryLoopsPaceComesToWhatSteppingEveryFrameDoes) {
    struct Outcome {
        std::vector<std::string> log;
        uint64_t frames;
        double gameTime;
        int updates;
    };
    // Builds a fresh runtime with the same start date and tasks for each run, so that only the way
    // it is driven differs. The outcome is copied out before the runtime goes; updates is -1 when
    // there is no per-frame component.
    const auto run = [](bool perFrameWork, const std::function<void(Engine::Runtime&)>& drive) {
        Engine::Runtime rt(std::make_unique<Engine::ManualClock>(Engine::DateTime(2026, 1, 15, 12, 0, 0)));
        Engine::Scene& scene = rt.NewScene("Pace");
        Recorder& r = scene.CreateObject("Recorder").AddComponent<Recorder>();
        EveryFrame* each = perFrameWork ? &scene.CreateObject("EveryFrame").AddComponent<EveryFrame>() : nullptr;
        rt.Activate(scene);
        r.StartTask(r.Ticks(1.0, 3));
        drive(rt);
        return Outcome{r.log, rt.FrameCount(), rt.GameTime(), each ? each->updates : -1};
    };
    // 3.5 s at 60 frames a second is 210 frames. The last tick comes at 3 s, so the final half
    // second also covers a runtime with no task left.
    constexpr double kSeconds = 3.5, kStep = 1.0 / 60;
    for (const bool perFrameWork : {false, true}) {
        const Outcome stepped = run(perFrameWork, [](Engine::Runtime& rt) {
            // The reference run steps through idle frames too; the loops below leave leaping as
            // the runtime has it.
            rt.SetLeaping(false);
            for (int i = 0; i < 210; ++i) rt.Tick(kStep, Engine::FramePace::Single());
        });
        ASSERT_EQ(stepped.log.size(), 5u);  // the first pass, three ticks, done
        const struct {
            const char* loop;
            std::function<void(Engine::Runtime&)> drive;
        } loops[] = {
            {"window, a frame at a time", [](Engine::Runtime& rt) {
                 for (int i = 0; i < 210; ++i) rt.Tick(kStep, Engine::FramePace::Single());
             }},
            {"window after a sleep", [](Engine::Runtime& rt) { rt.Tick(kSeconds, Engine::FramePace::AfterRest(kStep)); }},
            {"window after a sleep, a frame first", [](Engine::Runtime& rt) {
                 rt.Tick(kStep, Engine::FramePace::Single());
                 rt.Tick(kSeconds - kStep, Engine::FramePace::AfterRest(kStep));
             }},
            {"headless driver", [](Engine::Runtime& rt) { rt.Tick(kSeconds, Engine::FramePace::Stepped(60)); }},
            {"headless driver, a second at a time", [](Engine::Runtime& rt) {
                 // Three calls of 60 frames and one of 30 make the same 210.
                 for (int i = 0; i < 3; ++i) rt.Tick(1.0, Engine::FramePace::Stepped(60));
                 rt.Tick(0.5, Engine::FramePace::Stepped(60));
             }},
        };
        for (const auto& loop : loops) {
            SCOPED_TRACE(std::string(loop.loop) + (perFrameWork ? ", with per-frame work" : ", idle"));
            const Outcome o = run(perFrameWork, loop.drive);
            EXPECT_EQ(o.log, stepped.log);
            EXPECT_EQ(o.frames, stepped.frames);
            EXPECT_NEAR(o.gameTime, stepped.gameTime, 1e-9);
            EXPECT_EQ(o.updates, stepped.updates);
        }
    }
}

TEST_F(TaskTest, StoppedTasksNeverResumeAndNestedTasksStopWithTheirParent) {
    Recorder& r = Make();
    r.StartTask(r.Outer());
    EXPECT_EQ(r.log, (std::vector<std::string>{"outer start", "inner start"}));
    r.StopAllTasks();
    Frames(120);
    EXPECT_EQ(r.log.size(), 2u);

    r.log.clear();
    r.StartTask(r.Outer());
    // The inner wait takes 60 frames; the outer task resumes without a wait of its own, so both
    // endings are logged by frame 61.
    Frames(61);
    EXPECT_EQ(r.log, (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));

    r.log.clear();
    // A task that is already over when its first pass returns gets the id 0, so there is nothing
    // to track.
    EXPECT_EQ(r.StartTask(r.StopsItself()), 0u);
    Frames(3);
    EXPECT_EQ(r.log, std::vector<std::string>{"before"});
}

TEST_F(TaskTest, SwitchingTheObjectOffStopsItsTasksButDisablingTheComponentDoesNot) {
    Recorder& r = Make();
    r.StartTask(r.Ticks(1.0, 5));
    r.SetEnabled(false);
    Frames(61);
    EXPECT_EQ(r.log.size(), 2u);
    r.Object().SetActive(false);
    // Checked before another frame runs: the switch itself drops the tasks.
    EXPECT_EQ(rt->Scheduler().CountOwnedBy(&r), 0u);
    r.Object().SetActive(true);
    // Switching the object back on does not revive the stopped task, even over five seconds.
    Frames(300);
    EXPECT_EQ(r.log.size(), 2u);
}

TEST_F(TaskTest, AFailingTaskIsReportedAndOthersGoOn) {
    Recorder& r = Make();
    std::vector<std::string> failures;
    // The handler gets an exception_ptr, whose message can be read only by rethrowing and catching
    // it.
    rt->Scheduler().SetExceptionHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            failures.push_back(ex.what());
        }
    });
    r.StartTask(r.Throws());
    r.StartTask(r.Ticks(0.5, 1));
    // The throw comes on an early frame and the other wait ends after about 30, so 40 frames cover
    // both.
    Frames(40);
    EXPECT_EQ(failures, std::vector<std::string>{"task fault"});
    EXPECT_EQ(r.log.back(), "done");
}

TEST_F(TaskTest, DestroyingTheObjectStopsItsTasks) {
    Recorder& r = Make();
    r.StartTask(r.Ticks(1.0, 5));
    rt->Destroy(r.Object());
    // The tasks are gone as soon as Destroy returns, with no frame in between.
    EXPECT_EQ(rt->Scheduler().Count(), 0u);
    Frames(120);  // nothing left to resume into freed memory (the sanitizer would tell)
}

}  // namespace
