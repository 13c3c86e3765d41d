// Input queued by the platform or the driver, routed by the runtime at the next frame.
#include "engine/Input.h"

namespace Engine {

void Input::PointerDown(Vec2 p, int id) { _queue.push_back({Queued::Down, p, id, nullptr}); }
void Input::PointerUp(Vec2 p, int id) { _queue.push_back({Queued::Up, p, id, nullptr}); }
void Input::PointerMove(Vec2 p, int id) { _queue.push_back({Queued::Move, p, id, nullptr}); }
void Input::Tap(SceneObject& target) { _queue.push_back({Queued::TapObject, {}, -1, &target}); }

}  // namespace Engine
