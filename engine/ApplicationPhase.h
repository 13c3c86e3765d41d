// The application's turns that the scenes' components hear (OnApplicationPause, OnApplicationQuit).
#pragma once

namespace Engine {
enum class ApplicationPhase { Pause, Resume, Quit };
}  // namespace Engine
