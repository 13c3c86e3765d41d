// The contract between the game manager and every component that keeps state in the save record.
#pragma once

namespace Velmora {

class ISave {
public:
    virtual ~ISave() = default;
    // Copies the component's state into CloudStorage::Variables(), stops its timers, detaches
    // from the amounts, and schedules its own notifications if it has any.
    virtual void CollectData() = 0;
    // Reads its state from the record, shortens running timers by GameManager::GetAbsenceTime()
    // and restarts them, subscribes to the current Profile amounts, refreshes its display.
    virtual void InitData() = 0;
};

}  // namespace Velmora
