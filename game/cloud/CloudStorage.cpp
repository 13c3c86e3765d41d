// Loading the snapshot "save" into the record and saving the record into it.
#include "game/cloud/CloudStorage.h"

#include "engine/Log.h"
#include "engine/Printable.h"
#include "game/Extensions.h"
#include "game/cloud/GPGSManager.h"
#include "engine/StaticResets.h"

namespace Velmora::Cloud {
namespace {
// Keeps the process-wide save record and guards the way in and out of it. Load fetches bytes
// through GPGSManager, decodes them against the limits and replaces the record only if that
// succeeds; Save encodes the record, decodes the text again as a trial and then hands over the
// bytes. Both share one State, where a failed load blocks saving until a later load succeeds or
// Reset is called. The limits should be set before loading or saving, since both decodes use them.
struct State {
    CloudVariables variables;
    SaveLimits limits;
    bool loadFailed = false;
    bool loaded = false;
};

// Why saves are held after a failed load, for the log.
std::string HeldBecause(CloudRequestStatus status) {
    switch (status) {
        case CloudRequestStatus::BadInputError: return "the stored game is damaged or was refused";
        case CloudRequestStatus::AuthenticationError: return "the player is not signed in";
        case CloudRequestStatus::TimeoutError: return "the saved-games service did not answer (network)";
        default: return "the saved-games service failed";
    }
}
// Built on first use, so the state exists even when another file's static initializer asks for it.
State& S() {
    static State s;
    return s;
}
}  // namespace

CloudVariables& CloudStorage::Variables() { return S().variables; }
bool CloudStorage::IsAuthenticated() { return GPGSManager::IsAuthenticated(); }
void CloudStorage::Init() { GPGSManager::Initialize(false); }
void CloudStorage::SignIn(std::function<void(bool)> callback) { GPGSManager::Auth(std::move(callback)); }

void CloudStorage::Load(std::function<void(CloudRequestStatus)> callback) {
    GPGSManager::ReadSaveData(GPGSManager::DEFAULT_SAVE_NAME,
                              [callback](CloudRequestStatus status, std::vector<uint8_t> data) {
                                  // Decoding is tried only on Success. Bytes that arrive but do
                                  // not decode are reported as BadInputError, so the caller sees a
                                  // failure and saves are held.
                                  if (status == CloudRequestStatus::Success && !ProcessLoadedData(data))
                                      status = CloudRequestStatus::BadInputError;
                                  // Overwritten by each answer, so a successful retry releases the
                                  // saves. The loaded flag differs: a later failure does not clear
                                  // it.
                                  S().loadFailed = status != CloudRequestStatus::Success;
                                  if (S().loadFailed)
                                      Engine::Log::Write("Saves are held until a load succeeds: " + HeldBecause(status) +
                                                         " (" + ToString(status) + ")");
                                  else
                                      S().loaded = true;
                                  if (callback) callback(status);
                              });
    Engine::Log::Write("Data successfully loaded!");
}

bool CloudStorage::Save() {
    if (S().loadFailed) {
        Engine::Log::Write("Saved game not written: the stored game could not be loaded");
        return false;
    }
    // The game's own reader must take back what is written, or every later start would fail.
    const std::string text = SaveCodec::ToText(S().variables);
    const DecodeResult check = SaveCodec::Decode(text, S().limits);
    if (!check.Ok()) {
        Engine::Log::Write("Saved game not written: the record would not load again: " +
                           (check.Problems.empty() ? std::string("unknown problem") : check.Problems.front().what()));
        return false;
    }
    GPGSManager::WriteSaveData(Extensions::StringToBytes(text));
    Engine::Log::Write("Data successfully saved!");
    // True means handed on, not stored: the service answers later, and GPGSManager counts the
    // commits that succeed.
    return true;
}

bool CloudStorage::ProcessLoadedData(const std::vector<uint8_t>& data) {
    // A snapshot without content is a success that keeps the current record, so a new player can
    // save.
    if (data.empty()) return true;
    DecodeResult result = SaveCodec::Decode(Extensions::BytesToString(data), S().limits);
    if (!result.Ok()) {
        Engine::Log::Write("Saved game could not be read: " +
                           (result.Problems.empty() ? std::string("unknown problem") : result.Problems.front().what()));
        return false;
    }
    // The record is replaced as a whole, and only after a complete decode, so no mix of old and
    // new fields can arise.
    S().variables = std::move(*result.Record);
    return true;
}

void CloudStorage::SetLimits(const SaveLimits& limits) { S().limits = limits; }
const SaveLimits& CloudStorage::Limits() { return S().limits; }
bool CloudStorage::LoadFailed() { return S().loadFailed; }
bool CloudStorage::Loaded() { return S().loaded; }
void CloudStorage::Reset() { S() = State{}; }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Velmora::Cloud::CloudStorage", &CloudStorage::Reset};
}  // namespace

}  // namespace Velmora::Cloud
