// The main scene's game manager: the save cycle's restore and collect steps.
#pragma once

#include "engine/Scene.h"
#include "engine/Time.h"

namespace Velmora {

class GameManager : public Engine::SceneComponent {
public:
    // The time since the record was last saved, truncated to whole seconds; zero for a record
    // that was never saved; negative when the clock has been set back since.
    static Engine::TimeSpan GetAbsenceTime();
};

}  // namespace Velmora
