// The hit test on its index of tap targets against the plain walk of every live component, over
// random scenes: objects moved, scaled, switched, added; images that start or stop taking taps,
// modal surfaces that open and close; the screen canvas over the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/Layout.h"
#include "engine/SceneManager.h"
#include "engine/Widgets.h"
#include "support/Fixtures.h"

namespace {
using Engine::Vec2;

// A surface that, while open, takes every tap wherever it lands.
class Modal : public Engine::SceneComponent {
public:
    bool open = false;
    bool WantsPointerEvents() const override { return open; }
    bool TakesEveryPointer() const override { return true; }
};

// The hit test as a walk of every live component in drawing order, each object placed from its
// root: the last object found in a space is its topmost, the screen over the world.
Engine::SceneObject* Walk(const Engine::Runtime& rt, Vec2 p) {
    const Engine::CameraView view = Engine::CameraView::Of(rt.MainCamera());
    Engine::SceneObject* hit[2] = {nullptr, nullptr};  // world, screen
    const Engine::SceneObject* tested = nullptr;
    for (Engine::SceneComponent* c : rt.Scenes().Live()) {
        Engine::SceneObject* o = &c->Object();
        if (!c->IsActiveAndEnabled() || !c->WantsPointerEvents()) continue;
        const int slot = o->Space() == Engine::Space::Screen ? 1 : 0;
        if (c->TakesEveryPointer()) {
            hit[slot] = o;
            tested = o;
            continue;
        }
        if (o == tested) continue;
        tested = o;
        std::vector<const Engine::SceneObject*> chain;
        for (const Engine::SceneObject* up = o; up; up = up->Parent()) chain.push_back(up);
        Engine::Placement placed = Engine::Placement::Root(o->Space());
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) placed = Engine::Place((*it)->transform, placed);
        if (Engine::CanvasRect(placed, o->Space(), view).Contains(p)) hit[slot] = o;
    }
    return hit[1] ? hit[1] : hit[0];
}

class TapTargetsTest : public VelmoraTest::EngineTest {
protected:
    std::mt19937 random{20261226};
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(random); }

    void Dress(Engine::SceneObject& o) {
        o.transform = Engine::Transform::At({Uniform(-300, 300), Uniform(-500, 500)}, {Uniform(20, 400), Uniform(20, 400)});
        if (Chance(0.2)) o.transform.scale = {Uniform(-1.5f, 2), Uniform(0, 2)};
        if (Chance(0.2)) o.transform.pivot = {Uniform(0, 1), Uniform(0, 1)};
        if (Chance(0.6)) o.AddComponent<Engine::Image>().raycastTarget = Chance(0.5);
        if (Chance(0.2)) o.AddComponent<Engine::Button>();
        if (Chance(0.05)) o.AddComponent<Modal>();
        objects.push_back(&o);
    }
    void Grow(Engine::SceneObject& parent, int depth) {
        const int children = depth > 3 ? 0 : std::uniform_int_distribution<int>(0, 4)(random);
        for (int i = 0; i < children; ++i) {
            auto& child = parent.CreateChild("o" + std::to_string(objects.size()));
            Dress(child);
            Grow(child, depth + 1);
        }
    }
    // Changes that leave the structure as it is: places, sizes, who takes taps.
    void Shuffle() {
        for (auto* o : objects) {
            if (Chance(0.1)) o->transform.position = {Uniform(-300, 300), Uniform(-500, 500)};
            if (Chance(0.05)) o->transform.scale = {Uniform(0, 2), Uniform(0, 2)};
            for (auto* image : o->GetComponents<Engine::Image>())
                if (Chance(0.1)) image->raycastTarget = !image->raycastTarget;
            for (auto* modal : o->GetComponents<Modal>())
                if (Chance(0.2)) modal->open = !modal->open;
        }
    }
    // Changes of the structure: objects and components switched, objects added.
    void Restructure() {
        for (auto* o : objects) {
            if (Chance(0.05)) o->SetActive(!o->ActiveSelf());
            for (auto* image : o->GetComponents<Engine::Image>())
                if (Chance(0.05)) image->SetEnabled(!image->Enabled());
        }
        auto* parent = objects[std::uniform_int_distribution<size_t>(0, objects.size() - 1)(random)];
        Dress(parent->CreateChild("late" + std::to_string(objects.size())));
    }
    std::vector<Engine::SceneObject*> objects;
};

TEST_F(TapTargetsTest, TheTopDownTestOnTheIndexFindsWhatTheWalkOfEveryComponentFinds) {
    auto& canvas = scene->CreateObject("Canvas");
    canvas.transform = Engine::Transform::Stretch();
    objects.push_back(&canvas);
    auto& world = scene->CreateObject("World", Engine::Space::World);
    auto& camera = world.CreateChild("Camera");
    camera.AddComponent<Engine::Camera>().orthographicSize = 400;
    camera.transform.position = {30, -20};
    Grow(world, 1);
    Grow(canvas, 0);
    Activate();
    Frames(1);

    int compared = 0, hits = 0, screenHits = 0, worldHits = 0;
    for (int round = 0; round < 60; ++round) {
        if (round % 3 == 2) Restructure();
        else Shuffle();
        for (int i = 0; i < 40; ++i) {
            const Vec2 p{Uniform(-50, Engine::kCanvasSize.x + 50), Uniform(-50, Engine::kCanvasSize.y + 50)};
            Engine::SceneObject* expected = Walk(*rt, p);
            ASSERT_EQ(rt->HitTest(p), expected) << "round " << round << " at " << p.x << "," << p.y;
            ++compared;
            if (expected) {
                ++hits;
                (expected->Space() == Engine::Space::Screen ? screenHits : worldHits)++;
            }
        }
    }
    // The cases were there: taps on nothing, on the screen canvas and on the world.
    EXPECT_EQ(compared, 2400);
    EXPECT_GT(hits, 200);
    EXPECT_LT(hits, compared);
    EXPECT_GT(screenHits, 50);
    EXPECT_GT(worldHits, 20);
}

}  // namespace
