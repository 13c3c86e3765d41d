// The keyboard focus's controls, its order and its moves.
#include "engine/KeyboardFocus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/InputRouter.h"
#include "engine/SceneManager.h"
#include "engine/Widgets.h"

namespace Engine {
namespace {

bool OnCanvas(Vec2 p) { return p.x >= 0 && p.y >= 0 && p.x < kCanvasSize.x && p.y < kCanvasSize.y; }

// Rows from the top, each from the left: a control is in the row of the first one above it when
// their heights overlap by half the smaller one's or more.
void ReadingOrder(std::vector<KeyboardFocus::Control>& controls) {
    // Sorting by centre height first makes each row a consecutive run, which the loop below cuts
    // off and sorts by itself.
    std::stable_sort(controls.begin(), controls.end(), [](const auto& a, const auto& b) {
        return a.rect.Center().y < b.rect.Center().y;
    });
    for (size_t start = 0; start < controls.size();) {
        const Rect& row = controls[start].rect;
        size_t end = start + 1;
        for (; end < controls.size(); ++end) {
            const Rect& r = controls[end].rect;
            const float overlap = std::min(row.y + row.h, r.y + r.h) - std::max(row.y, r.y);
            // The row is measured against its first control, not the previous one, so a staircase
            // does not run together. With heights of 40 at y 0, 15 and 30, the second overlaps the
            // first by 25 and joins it; the third overlaps by 10, under 20, and starts a new row.
            if (overlap < std::min(row.h, r.h) / 2) break;
        }
        // `row` refers to a slot that this sort may refill with another control, so it must not be
        // read after this point.
        std::stable_sort(controls.begin() + static_cast<std::ptrdiff_t>(start), controls.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const auto& a, const auto& b) { return a.rect.Center().x < b.rect.Center().x; });
        start = end;
    }
}

// Beyond any distance on the canvas: a control out of the beam comes after all in it.
constexpr float kOutOfBeam = 1e6f;

// The gap between two intervals (0 when they overlap).
float Gap(float a0, float a1, float b0, float b1) { return std::max({0.f, b0 - a1, a0 - b1}); }

// The nearest control from `from` in a direction, among those ahead of it along the direction's
// axis: first those in its beam (overlapping it across the axis), the nearest ahead; else the
// least distance ahead plus twice the gap aside.
const KeyboardFocus::Control* Nearest(const std::vector<KeyboardFocus::Control>& controls, const KeyboardFocus::Control& from,
                                      Navigation way) {
    const Vec2 c = from.rect.Center();
    const KeyboardFocus::Control* best = nullptr;
    float bestScore = std::numeric_limits<float>::infinity();
    for (const auto& o : controls) {
        if (o.object == from.object) continue;
        const Vec2 d = o.rect.Center() - c;
        float ahead = 0, aside = 0;
        switch (way) {
            case Navigation::Up: ahead = -d.y; break;
            case Navigation::Down: ahead = d.y; break;
            case Navigation::Left: ahead = -d.x; break;
            case Navigation::Right: ahead = d.x; break;
            default: return nullptr;
        }
        // Centres less than one unit ahead count as level, so Right does not pick a control
        // stacked straight above or below.
        if (ahead < 1) continue;
        if (way == Navigation::Up || way == Navigation::Down)
            aside = Gap(from.rect.x, from.rect.x + from.rect.w, o.rect.x, o.rect.x + o.rect.w);
        else
            aside = Gap(from.rect.y, from.rect.y + from.rect.h, o.rect.y, o.rect.y + o.rect.h);
        // Going Right, a control 300 ahead in the beam scores 300 and beats one 50 ahead with a
        // gap of 10 aside, which scores 1000070.
        const float score = aside > 0 ? kOutOfBeam + ahead + 2 * aside : ahead;
        // The strict comparison keeps the earlier control in reading order on a tie.
        if (score < bestScore) bestScore = score, best = &o;
    }
    return best;
}

}  // namespace

// One pass over the live components gathers the controls and also finds the window they belong to,
// which serves as the key of _byWindow.
std::vector<KeyboardFocus::Control> KeyboardFocus::Collect(const SceneObject** window) const {
    std::vector<Control> controls;
    const SceneObject* top[2] = {nullptr, nullptr};  // world, screen
    const SceneObject* last = nullptr;
    for (SceneComponent* c : _scenes.Live()) {
        if (!c->IsActiveAndEnabled()) continue;
        SceneObject* o = &c->Object();
        // Tested before TakesFocus, so a window that takes no focus itself is still found. The
        // last such object in Live() order wins within its space.
        if (c->WantsPointerEvents() && c->TakesEveryPointer()) top[o->Space() == Space::Screen ? 1 : 0] = o;
        // Keeps an object with several focusable components from being listed twice. It compares
        // with the latest object only, so it relies on Live() keeping an object's components
        // together.
        if (o == last || !c->TakesFocus()) continue;
        last = o;
        const Rect r = _scenes.ScreenRect(*o);
        if (!(r.w > 0 && r.h > 0) || !OnCanvas(r.Center())) continue;
        if (_router.HitTest(r.Center()) != o) continue;
        controls.push_back({o, r});
    }
    // A screen window goes before a world one; with neither, the key is null.
    if (window) *window = top[1] ? top[1] : top[0];
    ReadingOrder(controls);
    return controls;
}

std::vector<KeyboardFocus::Control> KeyboardFocus::Controls() const { return Collect(nullptr); }

// Settles the focus for this moment and stores it. The result points into `controls`, so it lasts
// only as long as the caller's vector.
const KeyboardFocus::Control* KeyboardFocus::Resolve(const std::vector<Control>& controls, const SceneObject* window) {
    const auto find = [&](const SceneObject* o) -> const Control* {
        if (!o) return nullptr;
        for (const Control& c : controls)
            if (c.object == o) return &c;
        return nullptr;
    };
    const Control* at = find(_focused);
    if (!at) {
        // When a window opens over control A, A drops out of the list and the window's own entry
        // is used; when it closes, the null key leads back to A.
        auto kept = _byWindow.find(window);
        if (kept != _byWindow.end()) at = find(kept->second);
    }
    if (!at && !controls.empty()) at = &controls.front();
    // With no controls the focus is cleared, but the window's entry stays, so its control can be
    // found again later.
    _focused = at ? at->object : nullptr;
    if (at) _byWindow[window] = at->object;
    return at;
}

SceneObject* KeyboardFocus::Focused() {
    const SceneObject* window = nullptr;
    const auto controls = Collect(&window);
    const Control* at = Resolve(controls, window);
    return at ? at->object : nullptr;
}

// Returns a point only for a press that should tap; moves and slider steps are finished here and
// return nothing.
std::optional<Vec2> KeyboardFocus::Navigate(Navigation what) {
    const SceneObject* window = nullptr;
    const auto controls = Collect(&window);
    const Control* at = Resolve(controls, window);
    if (!at) return std::nullopt;
    if (what == Navigation::Press) {
        if (!_shown && controls.size() > 1) {
            _shown = true;
            return std::nullopt;
        }
        return at->rect.Center();
    }
    if (!_shown) {
        _shown = true;
        return std::nullopt;
    }
    if (what == Navigation::Left || what == Navigation::Right)
        if (Slider* s = at->object->GetComponent<Slider>(); s && s->TakesFocus()) {
            // A range of 0 to 10 moves by 0.5 for each key.
            const float step = (s->maxValue - s->minValue) / 20;
            s->SetValue(s->Value() + (what == Navigation::Right ? step : -step));
            return std::nullopt;
        }
    const Control* to = nullptr;
    // `at` points into `controls`, so the difference is its index, and the list cannot be empty
    // here. Previous adds the size before subtracting to keep the unsigned index from going below
    // zero: index 0 of 4 goes to 3.
    const auto index = static_cast<size_t>(at - controls.data());
    if (what == Navigation::Next) to = &controls[(index + 1) % controls.size()];
    else if (what == Navigation::Previous) to = &controls[(index + controls.size() - 1) % controls.size()];
    else to = Nearest(controls, *at, what);
    if (to) {
        _focused = to->object;
        // Stored now and not left to the next Resolve: if another window opens first, this one's
        // entry must already name the new control.
        _byWindow[window] = to->object;
    }
    return std::nullopt;
}

// The object may be the focus, a window (key) or a window's kept control (value). All are raw
// pointers, so each must go before the object does. The loop has no step of its own because erase
// already returns the next entry.
void KeyboardFocus::Forget(const SceneObject& object) {
    if (_focused == &object) _focused = nullptr;
    for (auto it = _byWindow.begin(); it != _byWindow.end();)
        it = it->first == &object || it->second == &object ? _byWindow.erase(it) : std::next(it);
}

}  // namespace Engine
