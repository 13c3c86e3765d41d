// The game's scenes by build index. Object paths are listed in docs/scenes.md.
#pragma once

#include "engine/Runtime.h"

namespace Velmora::Assets {
struct GameAssets;
}

namespace Velmora::Scenes {

inline constexpr int kLoadingScene = 0;
inline constexpr int kMainScene = 1;
// A small scene with one of every widget, for the automation driver's own tests.
inline constexpr int kDriverTestScene = 100;
// Every widget kind the renderer draws, for the frontend's screenshot test and for looking at.
inline constexpr int kDemoScene = 101;

void RegisterAll(Engine::Runtime& rt);

void BuildLoadingScene(Engine::Scene& scene);
void BuildMainScene(Engine::Scene& scene);
void BuildDriverTestScene(Engine::Scene& scene);
void BuildDemoScene(Engine::Scene& scene);

// The stream, its panel and chat, the figure holders, the players and the settings (scenes/main/Stream.cpp).
void BuildStreamObjects(Engine::Scene& scene, Engine::SceneObject& world, Engine::SceneObject& canvas,
                        const Assets::GameAssets& data);

// The screen canvas every scene's interface hangs under ("Canvas").
Engine::SceneObject& MakeCanvas(Engine::Scene& scene);

}  // namespace Velmora::Scenes
