// Scene builders of the window stack's objects and of the advertising wrapper.
#pragma once

#include "engine/Scene.h"
#include "game/windows/ErrorWindow.h"

namespace Velmora::Scenes {

// The windows observer, the quit question and the error window (main scene). Call it after
// every other screen is built: the two popups are drawn over them.
void BuildWindows(Engine::Scene& scene, Engine::SceneObject& canvas);
// The error window under the canvas ("Canvas/ErrorWindow"), in either scene.
ErrorWindow& BuildErrorWindow(Engine::SceneObject& canvas);
// The root object "AdMob" (loading scene); it moves to the persistent scene when it wakes.
void BuildAdMob(Engine::Scene& scene);

}  // namespace Velmora::Scenes
