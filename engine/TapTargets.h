// The hit test's index of tap targets: for one structure of the scenes (SceneManager::Structure),
// the objects with enabled components, in drawing order, and their ancestors laid out once as a
// flat tree. A tap looks at them from the top down and stops at the first that takes it: an
// object is placed (engine/Layout.h) only when a tap reaches it, each ancestor once per tap.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/Layout.h"
#include "engine/Math.h"
#include "engine/Scene.h"

namespace Engine {

class SceneManager;

class TapTargets {
public:
    // The topmost object under a canvas point that takes pointer events, or null: an open modal
    // surface (TakesEveryPointer) wherever the point is, else the object whose rectangle holds
    // it; the screen canvas over the world. The index is made again when the structure changed.
    SceneObject* HitTest(const SceneManager& scenes, Vec2 canvasPoint);

private:
    struct Node {
        const SceneObject* object;
        int parent;   // -1 for a root
        Space space;  // that of its root
    };
    struct Target {
        SceneObject* object;
        int node;
        uint32_t first, end;  // its enabled components, in _components
    };
    void Rebuild(const SceneManager& scenes);
    int NodeOf(const SceneObject& object, std::unordered_map<const SceneObject*, int>& nodes);
    const Placement& Placed(int node);

    std::vector<Node> _nodes;
    std::vector<Target> _targets;
    std::vector<SceneComponent*> _components;
    std::vector<Placement> _placed;    // per node, worked out in the tap numbered _placedIn
    std::vector<uint32_t> _placedIn;
    uint32_t _tap = 0;
    bool _built = false;
    uint64_t _structure = 0;
};

}  // namespace Engine
