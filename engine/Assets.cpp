// Asset roots and small WAV and Ogg Vorbis length readers.
#include "engine/Assets.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/StaticResets.h"

#ifndef VELMORA_SOURCE_DATA_DIR
#define VELMORA_SOURCE_DATA_DIR ""
#endif
#ifndef VELMORA_GENERATED_DATA_DIR
#define VELMORA_GENERATED_DATA_DIR ""
#endif
#ifndef VELMORA_INSTALL_DATA_RELATIVE
#define VELMORA_INSTALL_DATA_RELATIVE "../share/velmora"
#endif

namespace Engine {
namespace {
// The asset roots and the clip cache share one object, so Reset clears both with a single
// assignment.
struct AssetState {
    std::vector<std::string> roots;
    // Keyed by the relative path as asked for, not by the file found, so adding a root later does
    // not change a clip already cached.
    std::map<std::string, AudioClipRef> clips;
};
// Built on first call, so code that runs during static initialisation can already use it.
AssetState& State() {
    static AssetState s;
    return s;
}

// The installed data beside the program: computed once, since the program does not move while it runs.
const std::string& InstalledDir() {
    static const std::string dir = [] {
        std::error_code ec;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        // An empty string stands for "not installed"; Roots tests for it.
        if (ec) return std::string();
        // A program at /opt/game/bin/run with the default macro gives /opt/game/share/velmora. The
        // ".." is folded as text, without following links.
        const auto data = (self.parent_path() / VELMORA_INSTALL_DATA_RELATIVE).lexically_normal();
        return std::filesystem::is_directory(data, ec) ? data.string() : std::string();
    }();
    return dir;
}

// Little-endian: bytes 44 AC 00 00 give 44100. The top byte is widened to unsigned before its
// shift so that it cannot land in an int's sign bit.
uint32_t U32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

void Assets::AddRoot(const std::string& dir) { State().roots.push_back(dir); }

std::vector<std::string> Assets::Roots() {
    std::vector<std::string> out(State().roots.rbegin(), State().roots.rend());
    // Read on each call; a variable that is set but empty counts as unset.
    if (const char* env = std::getenv("VELMORA_DATA"); env && *env) out.emplace_back(env);
    // An installed game never reads the build tree, even where one is still on the machine.
    if (!InstalledDir().empty()) {
        out.push_back(InstalledDir());
        return out;
    }
    for (const char* dir : {VELMORA_GENERATED_DATA_DIR, VELMORA_SOURCE_DATA_DIR})
        if (*dir) out.emplace_back(dir);
    return out;
}

std::optional<std::string> Assets::Resolve(const std::string& relative) {
    // Asset paths are relative and stay inside their root.
    const std::filesystem::path rel(relative);
    if (relative.empty() || rel.is_absolute()) return std::nullopt;
    // Compared part by part: "a..b.wav" passes, while "a/../b.wav" is refused although it would
    // end up inside the root.
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    const auto roots = Roots();
    auto find = [&](const std::filesystem::path& r) -> std::optional<std::string> {
        for (const auto& root : roots) {
            std::filesystem::path p = std::filesystem::path(root) / r;
            std::error_code ec;
            // The error_code overload turns a missing or unreadable path into false, so the search
            // goes on to the next root instead of throwing.
            if (std::filesystem::is_regular_file(p, ec)) return p.string();
        }
        return std::nullopt;
    };
    // Every root is tried for the exact name before any is tried for the Ogg file, so a WAV in the
    // last root wins over an Ogg in the first.
    if (auto p = find(rel)) return p;
    if (rel.extension() == ".wav") return find(std::filesystem::path(rel).replace_extension(".ogg"));
    return std::nullopt;
}

std::string Assets::Require(const std::string& relative) {
    if (auto p = Resolve(relative)) return *p;
    throw std::runtime_error("asset not found: " + relative);
}

// Walks the RIFF chunks up to "data" without reading the samples. "fmt " has to come first, since
// it supplies the byte rate: 176400 data bytes at 88200 bytes per second give 2.0.
std::optional<double> Assets::WavSeconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[12];
    if (!in.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::nullopt;
    uint32_t byteRate = 0;
    for (;;) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), 8)) return std::nullopt;
        const uint32_t size = U32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) return std::nullopt;
            if (U16(fmt) != 1) return std::nullopt;  // PCM only
            byteRate = U32(fmt + 8);
            // Sixteen bytes of the chunk are already read. RIFF chunks are padded to an even
            // length, so an odd size skips one byte more.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (byteRate == 0) return std::nullopt;
            return static_cast<double>(size) / byteRate;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
}

// Hops from page to page, remembering the last sample position of the first page's stream:
// position 96000 at rate 48000 gives 2.0 seconds.
std::optional<double> Assets::OggSeconds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint32_t rate = 0, serial = 0;
    // Minus one means no position seen yet, which is distinct from a valid position of 0.
    int64_t last = -1;
    for (bool first = true;; first = false) {
        unsigned char page[27];
        // Fewer than 27 bytes left ends the walk normally, and the position found so far is used.
        if (!in.read(reinterpret_cast<char*>(page), 27)) break;
        if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) return std::nullopt;
        uint64_t granule = 0;
        // The position is little-endian in bytes 6 to 13, so it is built from byte 13 downwards.
        for (int i = 7; i >= 0; --i) granule = granule << 8 | page[6 + i];
        const uint32_t pageSerial = U32(page + 14);
        unsigned char lacing[255];
        if (!in.read(reinterpret_cast<char*>(lacing), page[26])) return std::nullopt;
        uint32_t body = 0;
        // The body length is stored only as the sum of its segment sizes, at most 255 * 255 =
        // 65025 bytes.
        for (int i = 0; i < page[26]; ++i) body += lacing[i];
        if (first) {
            // The identification header: packet type 1, "vorbis", version, channels, rate.
            unsigned char id[16];
            if (body < 16 || !in.read(reinterpret_cast<char*>(id), 16) || id[0] != 1 ||
                std::memcmp(id + 1, "vorbis", 6) != 0)
                return std::nullopt;
            rate = U32(id + 12);
            serial = pageSerial;
            if (rate == 0) return std::nullopt;
            in.seekg(body - 16, std::ios::cur);
            continue;
        }
        // A page that ends no packet has no position (all ones); other streams do not count.
        if (pageSerial == serial && granule != ~uint64_t{0}) last = static_cast<int64_t>(granule);
        in.seekg(body, std::ios::cur);
    }
    if (rate == 0 || last < 0) return std::nullopt;
    return static_cast<double>(last) / rate;
}

AudioClipRef Assets::Clip(const std::string& relative) {
    auto& cache = State().clips;
    if (auto it = cache.find(relative); it != cache.end()) return it->second;
    auto clip = std::make_shared<AudioClip>();
    clip->path = relative;
    // The else belongs to the inner if: the Ogg reader is tried whenever the WAV reader gives up,
    // whatever the file's extension.
    if (auto p = Resolve(relative))
        if (auto s = WavSeconds(*p)) clip->length = *s;
        else if (auto o = OggSeconds(*p)) clip->length = *o;
    // Misses are cached too, so a file that appears later is not noticed until Reset.
    cache[relative] = clip;
    return clip;
}

void Assets::Reset() { State() = {}; }

namespace {
const Engine::StaticResets::Registration kStaticReset{"Engine::Assets", &Assets::Reset};
}  // namespace

}  // namespace Engine
