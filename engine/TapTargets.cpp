// The index of tap targets and the top-down hit test on it.
#include "engine/TapTargets.h"

#include <algorithm>

#include "engine/SceneManager.h"

namespace Engine {

SceneObject* TapTargets::HitTest(const SceneManager& scenes, Vec2 p) {
    if (!_built || _structure != scenes.Structure()) Rebuild(scenes);
    if (++_tap == 0) {
        std::fill(_placedIn.begin(), _placedIn.end(), 0u);
        _tap = 1;
    }
    const CameraView view = CameraView::Of(scenes.MainCamera());
    SceneObject* world = nullptr;  // the topmost world object found so far
    for (auto t = _targets.rbegin(); t != _targets.rend(); ++t) {
        const Space space = _nodes[t->node].space;
        if (space == Space::World && world) continue;  // beneath the one found; only the screen can still win
        bool wants = false, modal = false;
        for (uint32_t i = t->first; i < t->end && !modal; ++i) {
            const SceneComponent* c = _components[i];
            // The cheap test first: most objects take no pointer events at all.
            if (!c->IsActiveAndEnabled() || !c->WantsPointerEvents()) continue;
            wants = true;
            modal = c->TakesEveryPointer();  // what lies beneath takes nothing, wherever its rectangle is
        }
        if (!wants) continue;
        if (modal || CanvasRect(Placed(t->node), space, view).Contains(p)) {
            if (space == Space::Screen) return t->object;  // the screen canvas is drawn over the world
            world = t->object;
        }
    }
    return world;
}

void TapTargets::Rebuild(const SceneManager& scenes) {
    _nodes.clear();
    _targets.clear();
    _components.clear();
    std::unordered_map<const SceneObject*, int> nodes;
    // The live list holds the objects' components in drawing order, an object's together; an
    // enabled component is on an active object, and switching either changes the structure.
    for (SceneComponent* c : scenes.Live()) {
        if (!c->IsActiveAndEnabled()) continue;
        SceneObject& o = c->Object();
        if (_targets.empty() || _targets.back().object != &o) {
            const auto at = static_cast<uint32_t>(_components.size());
            _targets.push_back({&o, NodeOf(o, nodes), at, at});
        }
        _components.push_back(c);
        _targets.back().end = static_cast<uint32_t>(_components.size());
    }
    _placed.assign(_nodes.size(), Placement{});
    _placedIn.assign(_nodes.size(), 0u);
    _tap = 0;
    _built = true;
    _structure = scenes.Structure();
}

int TapTargets::NodeOf(const SceneObject& o, std::unordered_map<const SceneObject*, int>& nodes) {
    if (const auto it = nodes.find(&o); it != nodes.end()) return it->second;
    const int parent = o.Parent() ? NodeOf(*o.Parent(), nodes) : -1;
    const Space space = parent < 0 ? o.GetScene().SpaceOf(o) : _nodes[static_cast<size_t>(parent)].space;
    _nodes.push_back({&o, parent, space});
    const int node = static_cast<int>(_nodes.size()) - 1;
    nodes.emplace(&o, node);
    return node;
}

const Placement& TapTargets::Placed(int node) {
    const auto n = static_cast<size_t>(node);
    if (_placedIn[n] == _tap) return _placed[n];
    const Node& at = _nodes[n];
    const Placement parent = at.parent < 0 ? Placement::Root(at.space) : Placed(at.parent);
    _placed[n] = Place(at.object->transform, parent);
    _placedIn[n] = _tap;
    return _placed[n];
}

}  // namespace Engine
