// The game manager's save cycle.
#include "game/GameManager.h"

#include "engine/Runtime.h"
#include "game/cloud/CloudStorage.h"

namespace Velmora {

Engine::TimeSpan GameManager::GetAbsenceTime() {
    const Engine::DateTime saved = Cloud::CloudStorage::Variables().SaveTime;
    if (saved == Engine::DateTime::MinValue()) return Engine::TimeSpan::Zero();
    const Engine::TimeSpan away = Engine::Runtime::Current().Clock().Now() - saved;
    return Engine::TimeSpan::FromTicks(away.Ticks() / Engine::TimeSpan::TicksPerSecond * Engine::TimeSpan::TicksPerSecond);
}

}  // namespace Velmora
