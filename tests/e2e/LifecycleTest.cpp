// The lifecycle's lists: the platform's services hear a pause and the quit after every scene
// component, whatever its order, and shut down in the order they joined; a real session lists its
// saved games before its notifications.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Session.h"
#include "engine/Engine.h"
#include "engine/services/SavedGames.h"
#include "scenes/Scenes.h"
#include "support/Fixtures.h"

namespace Velmora::App {
namespace {

using Journal = std::vector<std::string>;

// A scene component that comes later than any order the game uses.
class LatePauser final : public Engine::SceneComponent {
public:
    // Must be set before the first pause or quit reaches the component: both callbacks write
    // through it without a null check.
    Journal* journal = nullptr;
    int PauseOrder() const override { return 5000; }
    void OnApplicationPause(bool paused) override { journal->push_back(paused ? "scene pause" : "scene resume"); }
    void OnApplicationQuit() override { journal->push_back("scene quit"); }
};

// A platform of its own: each turn goes to the journal; its shutdown posts an answer, as a
// service with requests under way does.
class JournalService final : public Engine::PlatformService {
public:
    // The journal and the runtime are kept by reference and must outlive the service. With
    // `failing` set, both OnBackground and Shutdown throw, but only after they have written their
    // entry.
    JournalService(std::string name, Journal& journal, Engine::Runtime& rt, bool failing = false)
        : _name(std::move(name)), _journal(journal), _rt(rt), _failing(failing) {}
    // The pointer leads into `_name`, so it is good only while the service lives.
    const char* ServiceName() const override { return _name.c_str(); }
    // Writing before the throw lets the journal show that a failing service had its turn.
    void OnBackground() override {
        _journal.push_back(_name + " background");
        if (_failing) throw std::runtime_error("down");
    }
    // With nothing outstanding and a flush that succeeds at once, this service adds only its turns
    // and its posted answer to the journal.
    size_t Outstanding() const override { return 0; }
    bool Flush(double) override { return true; }
    // The answer is posted before the throw, so a failing service still delivers one. The posted
    // call holds `this`: the service has to be alive when the runtime runs it.
    void Shutdown() override {
        _journal.push_back(_name + " shutdown");
        _rt.Post([this] { _journal.push_back(_name + " answer"); });
        if (_failing) throw std::runtime_error("down");
    }

private:
    std::string _name;
    Journal& _journal;
    Engine::Runtime& _rt;
    bool _failing;
};

class LifecycleTest : public VelmoraTest::EngineTest {};

TEST_F(LifecycleTest, ServicesFollowTheWholeSceneAndShutDownInTheirOrder) {
    // Declared before the lifecycle, so it is destroyed after it; the services write to it by
    // reference.
    Journal journal;
    Lifecycle lifecycle(*rt);
    // The failing service joins first on purpose: if its exception stopped the round, "second"
    // would miss its turn and the expected journals would not match.
    lifecycle.Add(std::make_shared<JournalService>("first", journal, *rt, true));
    lifecycle.Add(std::make_shared<JournalService>("second", journal, *rt));
    // The component is added after both services and has a very late pause order, yet its entries
    // must come before theirs.
    scene->CreateObject("Late").AddComponent<LatePauser>().journal = &journal;
    Activate();

    // The steps share one runtime and build on each other, so their order matters. The same
    // SetPaused(true) leaves the journal empty before the first frames and gives three entries
    // after them.
    struct Step {
        const char* what;
        std::function<void()> act;
        Journal expected;
    } steps[] = {
        {"a pause before the first frame: the game is in front", [&] { rt->SetPaused(true); }, {}},
        {"its resume", [&] { rt->SetPaused(false); }, {}},
        {"the first frames", [&] { Frames(2); }, {}},
        {"a pause: the scene, then every service, a failing one too",
         [&] { rt->SetPaused(true); },
         {"scene pause", "first background", "second background"}},
        {"a resume: the scene alone", [&] { rt->SetPaused(false); }, {"scene resume"}},
        {"the quit: as a pause", [&] { rt->Quit(); }, {"scene quit", "first background", "second background"}},
        {"the shutdown: each service, then the answers they posted",
         [&] { lifecycle.Shutdown(); },
         {"first shutdown", "second shutdown", "first answer", "second answer"}},
        {"a second shutdown does nothing", [&] { lifecycle.Shutdown(); }, {}},
    };
    // Clearing the journal first means each expectation holds only what its own step wrote, and an
    // empty one proves that nobody was called.
    for (const Step& step : steps) {
        journal.clear();
        step.act();
        EXPECT_EQ(journal, step.expected) << step.what;
    }
}

TEST(LifecycleSessionTest, ASessionListsItsSavedGamesBeforeItsNotifications) {
    VelmoraTest::TempDir dir;
    Options options;
    options.headless = true;
    options.dataDir = dir.Path();
    auto session = std::make_unique<Session>(options);
    std::vector<std::string> names;
    for (const auto& service : session->Phases().Services()) names.push_back(service->ServiceName());
    EXPECT_EQ(names, (std::vector<std::string>{"saved games", "notifications", "cloud account"}));
    // The name alone could belong to another object; this checks that the first service listed is
    // the very SavedGames the runtime hands out. The cast brings both pointers to the same base
    // type for the comparison.
    EXPECT_EQ(session->Phases().Services().front().get(),
              static_cast<Engine::PlatformService*>(session->Rt().Service<Engine::SavedGames>()));
    // The session is destroyed before the log is reset, and while the temporary directory it was
    // given still exists.
    session.reset();
    Engine::Log::Reset();
}

// The main scene of a real session visits its components in the lifecycle's component order: the
// types it lists where it puts them, every other at 0, in hierarchy order among equals.
TEST(LifecycleSessionTest, TheMainSceneRunsInTheComponentOrderOfTheList) {
    VelmoraTest::TempDir dir;
    Options options;
    options.headless = true;
    options.dataDir = dir.Path();
    options.scene = Scenes::kMainScene;
    auto session = std::make_unique<Session>(options);
    session->Rt().Frame(1.0 / 60);
    // Gives a component's order in the wanted phase, or 0 when its type is not in the list. A type
    // can have an order for one phase and 0 for the other, and then counts as listed only in the
    // first.
    auto listed = [](const Engine::SceneComponent& c, bool start) {
        for (const Engine::PhaseOrder& o : Lifecycle::kComponentOrder)
            if (o.type == c.TypeName()) return start ? o.start : o.pause;
        return 0;
    };
    // Each list entry carries two orders, one for start and one for pause, so both phases are
    // checked against their own.
    for (const auto phase : {Engine::ApplicationPhase::Resume, Engine::ApplicationPhase::Pause}) {
        const bool start = phase == Engine::ApplicationPhase::Resume;
        SCOPED_TRACE(start ? "start and resume" : "pause and quit");
        const std::vector<Engine::SceneComponent*> order = session->Rt().Scenes().InPhaseOrder(phase);
        std::vector<std::string> seen;
        // Comparing neighbours is enough: if no component has a lower order than the one before
        // it, the whole sequence is sorted. Orders 0, 0, 5 pass, while 0, 5, 0 fails at the last
        // pair.
        for (size_t i = 0; i < order.size(); ++i) {
            if (i > 0)
                EXPECT_LE(listed(*order[i - 1], start), listed(*order[i], start))
                    << order[i - 1]->TypeName() << " before " << order[i]->TypeName();
            // Components at 0 are left out, since unlisted types may occur any number of times.
            if (listed(*order[i], start) != 0) seen.push_back(order[i]->TypeName());
        }
        std::vector<std::string> expected;
        for (const Engine::PhaseOrder& o : Lifecycle::kComponentOrder)
            if ((start ? o.start : o.pause) != 0) expected.emplace_back(o.type);
        // Sorting removes the visiting order, already checked above, but keeps duplicates. A
        // listed type that is missing from the scene, or in it twice, therefore makes the two
        // vectors differ.
        std::sort(expected.begin(), expected.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected) << "each listed type is in the main scene once";
    }
    // The restore comes first.
    EXPECT_EQ(session->Rt().Scenes().InPhaseOrder(Engine::ApplicationPhase::Resume).front()->TypeName(), "GameManager");
    session.reset();
    Engine::Log::Reset();
}

}  // namespace
}  // namespace Velmora::App
