// The keyboard focus's ring: drawn over the frame around the focused control while the ring
// shows (engine/KeyboardFocus.h), so a mouse or touch player's frames never hold it.
#pragma once

#include <vector>

#include "engine/Runtime.h"
#include "platform/sdl/DrawList.h"
#include "platform/sdl/Letterbox.h"

namespace Velmora::Platform::Sdl {

// Adds the ring's draws to the end of a frame's list: a light band with a dark line inside it,
// so it reads on light and dark art alike. Nothing for a control that fills the canvas (the
// mentor's panel): the whole screen is what it points at.
void AddFocusRing(std::vector<DrawOp>& list, Engine::Runtime& rt, const Letterbox& box);

}  // namespace Velmora::Platform::Sdl
