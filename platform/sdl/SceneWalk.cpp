// The scene walk: placing each object from the root down and handing its widgets to the looks.
#include "platform/sdl/SceneWalk.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmora::Platform::Sdl {
namespace {
using Engine::Color;
using Engine::Rect;

// Turns the active and the persistent scene into draw requests on the widget looks, one frame for
// each call of List. List first stores the letterbox and the camera view, which Walk and
// DrawObject read, so both must be set before the first root is walked. Each root then goes
// through Walk, which places the object, hands it to DrawObject and recurses into the children
// with the new placement as their parent. Later requests lie over earlier ones, so the order of
// the walk is also the depth order.
constexpr Color kCanvasBackground = Color::Rgb(16, 16, 24);

// The first component of a kind keeps its slot; a later one of the same kind on the object is
// ignored.
void SceneComponentCast(Engine::SceneComponent* c, WidgetParts& parts) {
    if (!parts.image) parts.image = dynamic_cast<const Engine::Image*>(c);
    if (!parts.text) parts.text = dynamic_cast<const Engine::Text*>(c);
    if (!parts.button) parts.button = dynamic_cast<const Engine::Button*>(c);
    if (!parts.toggle) parts.toggle = dynamic_cast<const Engine::Toggle*>(c);
    if (!parts.slider) parts.slider = dynamic_cast<const Engine::Slider*>(c);
    if (!parts.field) parts.field = dynamic_cast<const Engine::TextField*>(c);
}
}  // namespace

void SceneWalk::DrawObject(Engine::SceneObject& o, const Rect& canvasRect, float s) {
    const Rect out = _box.ToOutput(canvasRect);
    // Under a quarter of an output pixel in either direction nothing is listed, for example a 200
    // x 0.2 line. Only this object is left out: Walk still visits its children, whose rectangles
    // may be larger.
    if (out.w < 0.25f || out.h < 0.25f) return;
    const SDL_FRect d{out.x, out.y, out.w, out.h};
    _looks.BeginObject(&o);
    WidgetParts parts;
    parts.object = &o;
    for (const auto& c : o.Components()) {
        // A disabled component leaves its slot null, so the looks see the object as if it had
        // none.
        if (!c->IsActiveAndEnabled()) continue;
        SceneComponentCast(c.get(), parts);
    }
    _looks.Draw(parts, d, s);
}

// Placed incrementally from the root down, by the engine's one layout (the hit tests use it too).
void SceneWalk::Walk(Engine::SceneObject& o, const Engine::Placement& parent, Engine::Space space) {
    if (!o.ActiveSelf()) return;
    const Engine::Placement n = Engine::Place(o.transform, parent);
    const Rect rc = Engine::CanvasRect(n, space, _view);
    // One factor has to serve both axes, so the larger wins: a scale of (2, 0.5) gives 2. An
    // object flat on one axis only therefore passes the test below and is left to DrawObject's
    // size test.
    float s = std::max(n.Scale().x, n.Scale().y);
    if (space == Engine::Space::World) s *= _view.k;
    if (s <= 1e-5f) return;  // scaled to nothing (a closed window): neither it nor its children show
    DrawObject(o, rc, s);
    const auto* toggle = o.GetComponent<Engine::Toggle>();
    // Stays null when the toggle is on or absent, and then no child matches it.
    const Engine::SceneObject* hidden = toggle && !toggle->IsOn() ? toggle->checkmark.Get() : nullptr;
    for (const auto& child : o.Children()) {
        if (child.get() == hidden) continue;
        Walk(*child, n, space);
    }
}

SDL_Rect SceneWalk::List(Engine::Runtime& rt, const Letterbox& box, int outW, int outH) {
    _box = box;
    _looks.BeginFrame(box, outW, outH, rt.TextScale());
    _looks.SetTextFocus(rt.Input().TextFocus());
    const Engine::Camera* cam = rt.MainCamera();
    _view = Engine::CameraView::Of(cam, rt.Canvas());

    const Rect canvas = box.Canvas();
    const Color background = cam ? cam->background : kCanvasBackground;
    _looks.BeginObject(nullptr);
    // The bars; without any, the canvas background covers every pixel anyway.
    const bool bars = box.offsetX >= 0.5f || box.offsetY >= 0.5f;
    if (bars) {
        // Black goes over the whole output first and the canvas colour over its middle, so the
        // order matters. The background's own alpha is replaced by 1 in both branches.
        _looks.Fill({0, 0, static_cast<float>(outW), static_cast<float>(outH)}, Color{0, 0, 0, 1}, true);
        _looks.Fill({canvas.x, canvas.y, canvas.w, canvas.h}, Color{background.r, background.g, background.b, 1});
    } else {
        _looks.Fill({0, 0, static_cast<float>(outW), static_cast<float>(outH)}, Color{background.r, background.g, background.b, 1}, true);
    }
    const SDL_Rect canvasClip{static_cast<int>(std::floor(canvas.x)), static_cast<int>(std::floor(canvas.y)),
                              static_cast<int>(std::ceil(canvas.w)), static_cast<int>(std::ceil(canvas.h))};
    std::vector<Engine::Scene*> scenes;
    if (rt.ActiveScene()) scenes.push_back(rt.ActiveScene());
    // Coming last, the persistent scene's roots lie over the active scene's within the same space.
    scenes.push_back(&rt.PersistentScene());
    // Space is the outer loop, so world roots of the persistent scene still end up below canvas
    // roots of the active one.
    for (const bool world : {true, false})
        for (Engine::Scene* scene : scenes)
            for (size_t i = 0; i < scene->Roots().size(); ++i) {
                Engine::SceneObject& root = *scene->Roots()[i];
                const Engine::Space space = scene->SpaceOf(root);
                if ((space == Engine::Space::World) != world) continue;
                Walk(root, Engine::Placement::Root(space, box.canvas), space);
            }
    return canvasClip;
}

}  // namespace Velmora::Platform::Sdl
