// The game's scenes by build index, and the registration of everything a scene file may name.
// The scenes themselves are files: data/scenes/*.json (object paths: docs/scenes.md).
#pragma once

#include "engine/Runtime.h"

namespace Velmora::Scenes {

inline constexpr int kLoadingScene = 0;
inline constexpr int kMainScene = 1;
// A small scene with one of every widget, for the automation driver's own tests.
inline constexpr int kDriverTestScene = 100;
// Every widget kind the renderer draws, for the frontend's screenshot test and for looking at.
inline constexpr int kDemoScene = 101;

// Every scene file, relative to data/: the game's two, then the driver's test scene and the demo.
inline const char* const kSceneFiles[] = {"scenes/loading.json", "scenes/main.json", "scenes/driver-test.json",
                                          "scenes/demo.json"};

// Component types, asset kinds and data lists for scene files, then every scene.
void RegisterAll(Engine::Runtime& rt);
// What scene files may name (done by RegisterAll; tests that build prefabs call it alone).
void RegisterTypes();

// The components of the driver's test scene and of the demo (done by RegisterTypes).
void RegisterDriverTestTypes();
void RegisterDemoTypes();

}  // namespace Velmora::Scenes
