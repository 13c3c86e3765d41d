// The saved-games service's wire format, shared by the service and the game's client: routes,
// JSON bodies, status codes and the token and content encodings.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/services/SavedGames.h"

namespace Velmora::CloudWire {

// Every route is under this prefix; a change that old clients cannot read takes a new one.
inline constexpr const char* kPrefix = "/v1";
namespace Route {
inline constexpr const char* Register = "/v1/accounts";          // POST {player, password, device} -> {player, token}
inline constexpr const char* Login = "/v1/sessions";             // POST {player, password, device} -> {player, token}
inline constexpr const char* Logout = "/v1/sessions/current";    // DELETE -> {revoked}: this token ends
inline constexpr const char* RevokeAll = "/v1/sessions";         // DELETE -> {revoked}: every token of the player ends
inline constexpr const char* Password = "/v1/accounts/password"; // POST {player, password, newPassword, device} -> {player, token}
inline constexpr const char* SignIn = "/v1/signin";              // POST {} -> {player}
inline constexpr const char* Open = "/v1/snapshots/open";        // POST {name, strategy} -> metadata
inline constexpr const char* Read = "/v1/snapshots/read";        // POST {name, version} -> {content}
inline constexpr const char* Commit = "/v1/snapshots/commit";    // POST {name, base, description, playedTicks, content, idempotencyKey?} -> metadata
inline constexpr const char* List = "/v1/snapshots";             // GET -> {snapshots: [metadata]}
inline constexpr const char* History = "/v1/snapshots/history";  // POST {name, before?, limit?} -> {versions: [version], next?}
inline constexpr const char* Health = "/v1/health";              // GET -> {database: bool, leader: bool}
inline constexpr const char* Ready = "/v1/ready";                // GET -> {ready: bool}: 200 while the process takes requests
inline constexpr const char* Metrics = "/metrics";               // GET -> Prometheus text (with --metrics on)
}  // namespace Route

inline constexpr int64_t kMaxContentBytes = 3 * 1024 * 1024;
// The largest body a commit can need: the content in base64 and its metadata.
inline constexpr size_t kMaxBodyBytes = static_cast<size_t>(kMaxContentBytes) / 3 * 4 + 64 * 1024;
// A new password's length in characters (Unicode code points of its UTF-8), not bytes.
inline constexpr size_t kMinPasswordLength = 12;
inline constexpr size_t kMaxDescriptionBytes = 1024;
inline constexpr int kMaxSnapshotsPerPlayer = 16;
// A played time above a hundred years is not a game's (the local store keeps the same bound).
inline constexpr int64_t kMaxPlayedTicks = 100LL * 366 * 24 * 3600 * 10'000'000;
// A history answer holds at most this many versions; `next` asks for the older ones.
inline constexpr int kHistoryPageSize = 32;
// The shape a request body's JSON may have, checked before it is parsed.
inline constexpr int kMaxJsonDepth = 8;
inline constexpr size_t kMaxJsonValues = 256;
inline constexpr size_t kMaxPasswordLength = 1024;
inline constexpr size_t kTokenBytes = 32;  // 256 random bits, sent as 64 hexadecimal digits

bool ValidPlayerName(const std::string& p);
// A commit's idempotency key: 16 to 64 ASCII letters, digits, '-' or '_'.
bool ValidIdempotencyKey(const std::string& k);
// A new idempotency key: 128 random bits (OpenSSL RAND_bytes), hexadecimal.
std::string NewIdempotencyKey();
// The one spelling of a player name: names differ in more than case.
std::string CanonicalPlayerName(const std::string& p);
// 1 to 100 bytes of UTF-8 without control characters and without the invisible ones that make
// two names look alike or turn text around (zero-width, joiners, direction marks and overrides).
bool ValidSnapshotName(const std::string& n);
// The number of characters (code points) of UTF-8 text; nothing if it is not valid UTF-8.
std::optional<size_t> CodePoints(const std::string& text);
// Valid UTF-8 holding none of those invisible or control characters (tab aside).
bool PlainText(const std::string& text);

// Why a request body cannot be taken before it is parsed: nesting deeper than kMaxJsonDepth,
// more than kMaxJsonValues values, or a NUL character in a text. Nothing when it may be parsed.
std::optional<std::string> JsonShapeFault(std::string_view text);

std::string Base64Encode(const std::vector<uint8_t>& data);
// Nothing when the text is not canonical base64.
std::optional<std::vector<uint8_t>> Base64Decode(const std::string& text);

// A new random token (OpenSSL RAND_bytes), hexadecimal.
std::string NewToken();
// SHA-256 of the token, hexadecimal: what the service keeps.
std::string TokenHash(const std::string& token);
// The token from an "Authorization: Bearer ..." value; empty if it is not one.
std::string BearerToken(const std::string& header);

const char* StrategyName(Engine::ConflictResolutionStrategy s);
std::optional<Engine::ConflictResolutionStrategy> StrategyFromName(const std::string& n);

nlohmann::json ToJson(const Engine::SavedGameMetadata& m);
// Throws nlohmann::json::exception on a body that is not metadata.
Engine::SavedGameMetadata MetadataFromJson(const nlohmann::json& j);

// One kept version as the history route tells it.
struct VersionInfo {
    int64_t Id = 0, Parent = 0, PlayedTicks = 0, ModifiedUnixMs = 0, Size = 0;
    bool Current = false, Pending = false;
    std::string Description, Note;
};
nlohmann::json ToJson(const VersionInfo& v);
VersionInfo VersionFromJson(const nlohmann::json& j);

// What an HTTP status means to the game. 401 is a refused token; 429 (rate limit) and 503 (the
// database is away) ask to come back later; 400, 404 and 413 are the request's own fault.
Engine::SavedGameRequestStatus StatusFromHttp(int httpStatus);

// The body of every error answer: {"error": text}. The text never holds a token or content.
nlohmann::json ErrorBody(const std::string& text);

}  // namespace Velmora::CloudWire
