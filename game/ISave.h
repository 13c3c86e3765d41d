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
    // The autosave's half of CollectData: copies the state into the record as it stands now and
    // touches nothing else (timers run on, subscriptions stay, nothing is scheduled). Every
    // component that writes fields of the record overrides it, and its CollectData writes
    // through it; a component that only listens to the amounts has nothing to write.
    virtual void WriteData() {}
};

}  // namespace Velmora
