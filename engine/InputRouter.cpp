// The hit test and the routing of pointer events to the objects under the pointer.
#include "engine/InputRouter.h"

#include <algorithm>
#include <vector>

#include "engine/Guarded.h"
#include "engine/Layout.h"
#include "engine/SceneManager.h"
#include "engine/Widgets.h"

namespace Engine {
namespace {
// A control that is there but switched off takes a pointer and does nothing with it.
bool AllControlsOff(const SceneObject& o) {
    // any records that an active control exists and on that at least one of them is interactable.
    // An object with no active control gives false, so a plain object still counts as having taken
    // the press.
    bool any = false, on = false;
    for (const Button* b : o.GetComponents<Button>())
        if (b->IsActiveAndEnabled()) any = true, on |= b->Interactable();
    for (const Toggle* t : o.GetComponents<Toggle>())
        if (t->IsActiveAndEnabled()) any = true, on |= t->Interactable();
    return any && !on;
}
}  // namespace

SceneObject* InputRouter::HitTest(Vec2 p) const { return _targets.HitTest(_scenes, p); }

void InputRouter::Deliver(SceneObject* target, const PointerEvent& e) {
    // A press can outlive its target's active state: when the object was switched off between down
    // and up, the later events are dropped here.
    if (!target || !target->ActiveInHierarchy()) return;
    // The list is fetched once, before any handler runs, but each component's state is checked
    // just before its own call, so one that an earlier handler disabled is skipped.
    const auto comps = target->GetComponents<SceneComponent>();
    for (SceneComponent* c : comps) {
        if (!c->IsActiveAndEnabled()) continue;
        detail::Guarded(c, "pointer event", [&] {
            switch (e.phase) {
                case PointerPhase::Down: c->OnPointerDown(e); break;
                case PointerPhase::Move: c->OnPointerMove(e); break;
                case PointerPhase::Up: c->OnPointerUp(e); break;
                case PointerPhase::Click: c->OnPointerClick(e); break;
            }
        });
    }
}

void InputRouter::RouteQueued(double realTime) {
    auto& touches = _input._touches;
    _now = realTime;
    // Last frame's touches are aged before the queue is replayed, so phases and deltas below come
    // from this frame's events alone.
    std::erase_if(touches, [](const Touch& t) { return t.phase == TouchPhase::Ended; });
    for (auto& t : touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    _input._backDown = _input._backQueued;
    _input._backQueued = false;

    // The queue is taken out first, so input that a handler queues during the loop waits for the
    // next frame and cannot disturb the iteration.
    auto queue = std::move(_input._queue);
    _input._queue.clear();
    for (const auto& q : queue) {
        auto touch = std::find_if(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == q.pointerId; });
        switch (q.kind) {
            case Input::Queued::Down: {
                // A finger that goes down again without having gone up starts afresh.
                if (touch == touches.end()) touches.push_back({q.pointerId, q.position, {}, TouchPhase::Began});
                else *touch = {q.pointerId, q.position, {}, TouchPhase::Began};
                if (!q.routed) break;
                SceneObject* target = HitTest(q.position);
                // This has to run before _lastPress is overwritten below, since it compares the
                // target with the press before this one.
                if (target && AppearedUnderLastPress(*target)) {
                    // Taken, so nothing beneath gets it, and nothing done with it. Nor does it
                    // count as the press before the next: a third quick tap is held off as well.
                    _lastTaker[q.pointerId] = nullptr;
                    _pressTarget.erase(q.pointerId);
                    break;
                }
                _lastPress = {q.position, _now};
                // Stored before Deliver, so a handler asking LastPressTaker sees the current
                // press. A target whose controls are all off is no taker, yet it still becomes the
                // press target and receives the events.
                _lastTaker[q.pointerId] = target && !AllControlsOff(*target) ? target : nullptr;
                if (target) _pressTarget[q.pointerId] = target;
                else _pressTarget.erase(q.pointerId);
                Deliver(target, {PointerPhase::Down, q.position, q.pointerId});
                break;
            }
            case Input::Queued::Move:
                if (touch != touches.end()) {
                    // Several moves in one frame add up: from x 10 to 14 and then 20 gives 4 + 6 =
                    // 10.
                    touch->deltaPosition = touch->deltaPosition + (q.position - touch->position);
                    touch->position = q.position;
                    // A finger that went down this frame stays Began even if it also moved.
                    if (touch->phase != TouchPhase::Began) touch->phase = TouchPhase::Moved;
                }
                if (q.routed) {
                    auto pressed = _pressTarget.find(q.pointerId);
                    // Moves follow the object that was pressed, even when the pointer has left it.
                    if (pressed != _pressTarget.end()) Deliver(pressed->second, {PointerPhase::Move, q.position, q.pointerId});
                }
                break;
            case Input::Queued::Up: {
                if (touch != touches.end()) {
                    touch->deltaPosition = touch->deltaPosition + (q.position - touch->position);
                    touch->position = q.position;
                    // A tap queued whole within one frame therefore shows up only as Ended.
                    touch->phase = TouchPhase::Ended;
                }
                if (!q.routed) break;
                auto pressed = _pressTarget.find(q.pointerId);
                if (pressed == _pressTarget.end()) break;
                SceneObject* target = pressed->second;
                // Erased before the handlers run: one that leads to Forget could otherwise remove
                // the same entry and leave this iterator dangling.
                _pressTarget.erase(pressed);
                Deliver(target, {PointerPhase::Up, q.position, q.pointerId});
                // The hit test runs after the Up handlers, so a click needs the pressed object to
                // be on top at the release point as the scene stands then.
                if (HitTest(q.position) == target) Deliver(target, {PointerPhase::Click, q.position, q.pointerId});
                break;
            }
        }
    }
}

bool InputRouter::AppearedUnderLastPress(const SceneObject& target) const {
    if (!_lastPress) return false;
    // Ready since the finger last went down (in that frame or later), and not long ago.
    const auto appeared = [&](double since) { return since >= _lastPress->time && _now - since < kTapGuardSeconds; };
    bool fresh = false;
    for (const Button* b : target.GetComponents<Button>())
        fresh |= b->IsActiveAndEnabled() && b->Interactable() && appeared(b->ReadySince());
    for (const Toggle* t : target.GetComponents<Toggle>())
        fresh |= t->IsActiveAndEnabled() && t->Interactable() && appeared(t->ReadySince());
    return fresh && _scenes.ScreenRect(target).Contains(_lastPress->position);
}

SceneObject* InputRouter::LastPressTaker(int pointerId) const {
    auto it = _lastTaker.find(pointerId);
    return it == _lastTaker.end() ? nullptr : it->second;
}

void InputRouter::Forget(const SceneObject& object) {
    // erase returns the following iterator, which keeps the loop valid while entries go.
    for (auto it = _pressTarget.begin(); it != _pressTarget.end();)
        it = it->second == &object ? _pressTarget.erase(it) : std::next(it);
    for (auto& [id, taker] : _lastTaker)
        if (taker == &object) taker = nullptr;
}

}  // namespace Engine
