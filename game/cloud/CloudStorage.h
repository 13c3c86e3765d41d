// The one save record of the process and its loading from and saving to the snapshot "save".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/cloud/CloudRequestStatus.h"
#include "game/cloud/CloudSavableVariables.h"
#include "game/cloud/CloudVariables.h"
#include "game/cloud/SaveCodec.h"

namespace Velmora::Cloud {

class CloudStorage {
public:
    // The record; components write their own fields into it.
    static CloudVariables& Variables();
    static bool IsAuthenticated();

    static void Init();
    static void SignIn(std::function<void(bool)> callback);
    // Reads the snapshot into Variables; the callback gets Success only when the content (if
    // any) became the record. Anything else leaves the record as it was.
    static void Load(std::function<void(CloudRequestStatus)> callback);
    // Hands the record's bytes to the service; false when nothing was handed on. After a load
    // that failed nothing is written, so a record that could not be read is never overwritten by
    // the defaults; a record that the reader would refuse (an amount not a number, a count out
    // of range) is not written either, so the last good version stays current.
    static bool Save();

    // The authored data a loaded record is checked against (the number of houses).
    static void SetLimits(const SaveLimits& limits);
    static const SaveLimits& Limits();
    // Whether the last load failed (saves are then held back).
    static bool LoadFailed();
    // Whether a load has succeeded since the last Reset (the record is the player's own).
    static bool Loaded();
    // Back to the first-use state: a new record, no failed load, unknown limits.
    static void Reset();

private:
    friend class SaveCodec;
    // False when the bytes are not a readable record (the record is then unchanged).
    static bool ProcessLoadedData(const std::vector<uint8_t>& data);
    static CloudSavableVariables ConvertData(const CloudVariables& data);
    static CloudVariables ConvertData(const CloudSavableVariables& data);
};

}  // namespace Velmora::Cloud
