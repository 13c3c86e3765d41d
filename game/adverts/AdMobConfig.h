// The advert configuration asset: which rewarded ad unit the game asks the service for.
#pragma once

#include <memory>
#include <string>

namespace Velmora::AdMob {

class AdMobConfig {
public:
    // Our desktop advert service's test unit; the release unit is set in the asset.
    static constexpr const char* TEST_REWARDED_ID = "velmora-test-rewarded";

    std::string REWARDED_ID = TEST_REWARDED_ID;

    // Reads the asset (a JSON object with "REWARDED_ID"); throws std::runtime_error naming the
    // file when it cannot be read or is damaged. A missing field keeps its default.
    static std::shared_ptr<const AdMobConfig> FromFile(const std::string& path);
    // The asset data/admob.json, or the defaults (with a log line) when it cannot be used.
    static std::shared_ptr<const AdMobConfig> LoadAsset();
};

}  // namespace Velmora::AdMob
