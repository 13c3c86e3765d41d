// Preferences, service settings, user directories and atomic file writes, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "support/Fixtures.h"

namespace {
using VelmoraTest::EngineTest;

void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST_F(EngineTest, PreferencesPersistAcrossReadsOfTheFile) {
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", 1), 1);
    EXPECT_FALSE(Engine::PlayerPrefs::HasKey("settings_music"));
    Engine::PlayerPrefs::SetInt("settings_music", 0);
    Engine::PlayerPrefs::SetInt("guide_stream", 1);
    Engine::PlayerPrefs::Reset();  // forget the cache: the next read comes from disk
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", 1), 0);
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("guide_stream"), 1);
    Engine::PlayerPrefs::DeleteKey("guide_stream");
    Engine::PlayerPrefs::Reset();
    EXPECT_FALSE(Engine::PlayerPrefs::HasKey("guide_stream"));
    EXPECT_EQ(Engine::PlayerPrefs::FilePath(), dir.Path() + "/config/prefs.json");
    // No temporary file is left beside it.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path() + "/config")) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

bool Logged(const std::string& part) {
    for (const auto& line : Engine::Log::Recent())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

std::string Read(const std::string& path) {
    std::string text;
    Engine::ReadFile(path, text);
    return text;
}

// A preferences file the game cannot use as a whole reads as empty, is reported and is kept aside,
// without being read further than its limit.
TEST_F(EngineTest, UnusablePreferencesFilesAreKeptAsideAndReadAsEmpty) {
    const std::string path = Engine::PlayerPrefs::FilePath();
    const std::string aside = path + ".damaged";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"cut short", [&] { Write(path, "{\"settings_music\": 0"); }, "damaged"},
        {"a list", [&] { Write(path, "[1,2]"); }, "not an object"},
        {"not text", [&] { Write(path, "\xff\xfe"); }, "damaged"},
        {"larger than its limit", [&] { Write(path, "{\"settings_music\": 0, \"pad\": \"" + std::string(70000, 'x') + "\"}"); },
         "larger than 64 KiB"},
        {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", path); }, "not a regular file"},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"a directory", [&] { std::filesystem::create_directories(path); }, "is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(aside);
        std::filesystem::create_directories(dir.Path() + "/config");
        c.make();
        Engine::PlayerPrefs::Reset();
        Engine::Log::Reset();
        EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", 1), 1);
        EXPECT_TRUE(Logged(c.reason));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(aside)));
        // The next write makes a good file where the unusable one was.
        Engine::PlayerPrefs::SetInt("settings_music", 0);
        Engine::PlayerPrefs::Reset();
        EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", 1), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    }
}

// One bad member costs only its own key, whichever side of the good ones it sorts.
TEST_F(EngineTest, ABadPreferenceValueDropsOnlyItsKey) {
    const std::string path = Engine::PlayerPrefs::FilePath();
    const std::string original =
        R"({"guide_stream": "yes", "a_huge": 1e999, "settings_music": 0, "settings_notifications": 4294967296,)"
        R"( "settings_sounds": 0, "guide_welcome": 1, "zz_last": {"nested": [1, {"deep": "]"}]}, "zz_\u001b[31m": 1.5,)"
        R"( "guide_zoom": 1, "zz_broken": tru, "guide_daily": 1})";
    Write(path, original);
    // A link where the copy goes is replaced by the copy, not written through.
    const std::string victim = dir.File("victim.txt");
    Write(victim, "the player's own file");
    std::filesystem::create_symlink(victim, path + ".damaged");
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", 1), 0);
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_sounds", 1), 0);
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_notifications", 1), 1);
    EXPECT_FALSE(Engine::PlayerPrefs::HasKey("guide_stream"));
    EXPECT_FALSE(Engine::PlayerPrefs::HasKey("zz_last"));
    EXPECT_FALSE(Engine::PlayerPrefs::HasKey("a_huge"));
    // A number too large for any type, or a broken word, costs only its key too: the guides
    // already seen stay seen.
    for (const char* key : {"guide_welcome", "guide_zoom", "guide_daily"}) EXPECT_EQ(Engine::PlayerPrefs::GetInt(key), 1) << key;
    for (const char* key : {"guide_stream is not an integer", "settings_notifications is out of range",
                            "zz_last is not an integer", "zz_\\x1B[31m is not an integer", "a_huge is out of range",
                            "zz_broken is not an integer"})
        EXPECT_TRUE(Logged(key)) << key;
    for (const auto& line : Engine::Log::Recent()) EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    // The file as it was is kept beside; the next write keeps the good keys.
    EXPECT_EQ(Read(path + ".damaged"), original);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path + ".damaged")));
    EXPECT_EQ(Read(victim), "the player's own file");
    Engine::PlayerPrefs::SetInt("guide_stream", 1);
    Engine::PlayerPrefs::Reset();
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_music", 1), 0);
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("settings_sounds", 1), 0);
    EXPECT_EQ(Engine::PlayerPrefs::GetInt("guide_stream"), 1);
}

// Replaced, never rewritten in place: a reader holding the old file (here a hard link) keeps
// seeing the old content whole. Holds for root too, unlike the permission checks below.
TEST_F(EngineTest, PreferencesAreReplacedAtomically) {
    Engine::PlayerPrefs::SetInt("settings_music", 0);
    const std::string path = Engine::PlayerPrefs::FilePath();
    const std::string before = Read(path);
    const std::string link = dir.File("config/old-prefs.json");
    std::filesystem::create_hard_link(path, link);
    Engine::PlayerPrefs::SetInt("settings_music", 1);
    Engine::PlayerPrefs::SetInt("settings_sounds", 0);
    EXPECT_EQ(Read(link), before);
    EXPECT_NE(Read(path), before);
    EXPECT_EQ(std::filesystem::hard_link_count(path), 1u);
}

TEST_F(EngineTest, AtomicWriteFailsCleanlyAndKeepsTheOldFile) {
    const std::string path = dir.File("locked/file.txt");
    ASSERT_TRUE(Engine::WriteFileAtomically(path, "old"));
    if (geteuid() != 0) {  // root writes through permissions
        chmod((dir.Path() + "/locked").c_str(), 0500);
        EXPECT_FALSE(Engine::WriteFileAtomically(path, "new"));
        chmod((dir.Path() + "/locked").c_str(), 0700);
    }
    // A directory where the file should be: rename fails, nothing is left behind.
    std::filesystem::create_directories(dir.File("taken"));
    std::string error;
    EXPECT_FALSE(Engine::WriteFileAtomically(dir.File("taken"), "x", &error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
    // A device (here through a link) is never replaced by a regular file.
    std::filesystem::create_symlink("/dev/null", dir.File("device"));
    EXPECT_FALSE(Engine::WriteFileAtomically(dir.File("device"), "x", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("device")), "/dev/null");
    std::string text;
    ASSERT_TRUE(Engine::ReadFile(path, text));
    EXPECT_EQ(text, "old");
    EXPECT_FALSE(std::filesystem::exists(dir.File("taken.tmp" + std::to_string(getpid()))));
}

TEST_F(EngineTest, ServiceSettingsLayerFileEnvironmentAndSet) {
    Write(dir.File("data/services.json"),
          R"({"savedgames.commit": "fail", "adverts.load_seconds": 3, "savedgames.network": false,)"
          R"( "adverts.lod_fails": true, "savedgames.latency_ms": "soon"})");
    setenv("VELMORA_SET", "savedgames.commit=ok,adverts.load_fails=1,adverts.closed_early=maybe", 1);
    Engine::ServiceSettings::Load(dir.File("data"));
    unsetenv("VELMORA_SET");
    EXPECT_EQ(Engine::ServiceSettings::Get("savedgames.commit"), "ok");
    EXPECT_EQ(Engine::ServiceSettings::GetNumber("adverts.load_seconds", 5), 3);
    EXPECT_FALSE(Engine::ServiceSettings::GetBool("savedgames.network", true));
    EXPECT_TRUE(Engine::ServiceSettings::GetBool("adverts.load_fails"));
    // Unknown keys and malformed values are left out, each with a log line naming it.
    EXPECT_EQ(Engine::ServiceSettings::All().size(), 4u);
    const auto log = Engine::Log::Recent();
    for (const char* named : {"adverts.lod_fails", "savedgames.latency_ms: soon", "adverts.closed_early: maybe"})
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(named) != std::string::npos; }))
            << named;
    std::string changed;
    Engine::ServiceSettings::OnChanged().Subscribe([&](const std::string& k) { changed = k; });
    Engine::ServiceSettings::Set("savedgames.network", "on");
    EXPECT_EQ(changed, "savedgames.network");
    EXPECT_TRUE(Engine::ServiceSettings::GetBool("savedgames.network"));
    struct Refused {
        const char *key, *value, *error;
    };
    for (const Refused& r : {Refused{"adverts.lod_fails", "true", "unknown setting: adverts.lod_fails"},
                             Refused{"adverts.load_seconds", "-1", "bad value for adverts.load_seconds: -1 (takes seconds from 0 to 60)"},
                             Refused{"adverts.load_seconds", "1.5s", "bad value for adverts.load_seconds: 1.5s (takes seconds from 0 to 60)"},
                             Refused{"savedgames.network", "sometimes", "bad value for savedgames.network: sometimes (takes on|off)"},
                             Refused{"savedgames.commit", "Fail", "bad value for savedgames.commit: Fail (takes a status name or number, ok or fail)"},
                             Refused{"savedgames.keep_versions", "2.5", "bad value for savedgames.keep_versions: 2.5 (takes a whole number >= 1)"},
                             Refused{"savedgames.player", "a b", "bad value for savedgames.player: a b (takes 1 to 64 letters, digits, _ - .)"}}) {
        try {
            Engine::ServiceSettings::Set(r.key, r.value);
            ADD_FAILURE() << r.key << " " << r.value << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), r.error);
        }
    }
    EXPECT_TRUE(Engine::ServiceSettings::GetBool("savedgames.network")) << "a refused value changes nothing";

    // Files that cannot be used as a whole are ignored, and the log says why.
    const std::string path = dir.File("data/services.json");
    const std::pair<std::function<void()>, const char*> unusable[] = {
        {[&] { Write(path, "{\"savedgames.commit\": \"fail\""); }, "damaged"},
        {[&] { Write(path, "[\"savedgames.commit\", \"fail\"]"); }, "not an object"},
        {[&] { Write(path, "{\"a\": \"" + std::string(70000, 'x') + "\"}"); }, "larger than 64 KiB"},
        {[&] { std::filesystem::create_symlink("/dev/zero", path); }, "not a regular file"},
    };
    for (const auto& [make, reason] : unusable) {
        std::filesystem::remove_all(path);
        make();
        Engine::ServiceSettings::Reset();
        Engine::Log::Reset();
        Engine::ServiceSettings::Load(dir.File("data"));
        EXPECT_TRUE(Engine::ServiceSettings::All().empty()) << reason;
        EXPECT_TRUE(Logged(reason)) << reason;
    }
}

// A value of a kind the file does not take (a list, an object, a number no type holds) costs only
// its own key, with a log line naming it; the settings beside it are read.
TEST_F(EngineTest, AServiceSettingOfTheWrongKindCostsOnlyItsKey) {
    Write(dir.File("data/services.json"),
          R"({"savedgames.commit": "fail", "adverts.load_fails": [true], "savedgames.network": false,)"
          R"( "adverts.load_seconds": 1e999, "nested": {}, "adverts.closed_early": null, "savedgames.signin": false})");
    Engine::ServiceSettings::Load(dir.File("data"));
    EXPECT_EQ(Engine::ServiceSettings::Get("savedgames.commit"), "fail");
    EXPECT_FALSE(Engine::ServiceSettings::GetBool("savedgames.network", true));
    EXPECT_FALSE(Engine::ServiceSettings::GetBool("savedgames.signin", true));
    EXPECT_EQ(Engine::ServiceSettings::All().size(), 3u);
    for (const char* named : {"adverts.load_fails is a list", "adverts.load_seconds is a number out of range",
                              "nested is an object", "adverts.closed_early is null"})
        EXPECT_TRUE(Logged(named)) << named;
}

// Every duration has an upper bound, so no setting can make a request, an advert or the quit that
// waits for them last for hours.
TEST_F(EngineTest, DurationSettingsAreBoundedAbove) {
    struct Refused {
        const char *key, *value, *takes;
    };
    for (const Refused& r : {Refused{"savedgames.latency_ms", "1e9", "milliseconds from 0 to 10000"},
                             Refused{"adverts.load_seconds", "86400", "seconds from 0 to 60"},
                             Refused{"adverts.countdown_seconds", "1e300", "seconds from 0 to 60"},
                             Refused{"cloud.timeout_ms", "99999999", "milliseconds from 100 to 60000"},
                             Refused{"notifications.answer_ms", "3600000", "milliseconds from 50 to 10000"},
                             Refused{"notifications.poll_seconds", "1e6", "seconds from 0.05 to 60"}}) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(Engine::ServiceSettings::Check(r.key, r.value),
                  std::string("bad value for ") + r.key + ": " + r.value + " (takes " + r.takes + ")");
    }
    for (const auto& [key, value] : {std::pair{"savedgames.latency_ms", "10000"}, {"savedgames.latency_ms", "0"},
                                     {"adverts.countdown_seconds", "60"}, {"notifications.poll_seconds", "0.05"}})
        EXPECT_EQ(Engine::ServiceSettings::Check(key, value), "") << key << " " << value;
    // The same bound holds for services.json: the entry is left out with its reason.
    Write(dir.File("data/services.json"), R"({"savedgames.latency_ms": 1e12})");
    Engine::ServiceSettings::Load(dir.File("data"));
    EXPECT_EQ(Engine::ServiceSettings::Get("savedgames.latency_ms"), "");
    EXPECT_TRUE(Logged("bad value for savedgames.latency_ms"));
}

TEST(UserDirsTest, RootFromEnvironmentPutsEveryFileUnderIt) {
    setenv("VELMORA_HOME", "/tmp/velmora-home-test", 1);
    Engine::UserDirs::FromEnvironment();
    unsetenv("VELMORA_HOME");
    EXPECT_EQ(Engine::UserDirs::DataDir(), "/tmp/velmora-home-test/data");
    EXPECT_EQ(Engine::UserDirs::ConfigDir(), "/tmp/velmora-home-test/config");
    Engine::UserDirs::Reset();
}

TEST(AssetsTest, ResolvesOnlyInsideItsRootsAndReadsWavLengths) {
    VelmoraTest::TempDir root;
    Engine::Assets::Reset();
    Engine::Assets::AddRoot(root.Path());
    // A one-second mono 16-bit WAV at 8000 Hz.
    std::string wav = "RIFF----WAVEfmt ";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i) & 0xff); };
    auto u16 = [&](uint16_t v) { wav += static_cast<char>(v & 0xff); wav += static_cast<char>(v >> 8); };
    u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
    wav += "data"; u32(16000); wav += std::string(16000, '\0');
    Write(root.File("audio/beep.wav"), wav);
    Write(root.File("audio/bad.wav"), "RIFFxxxxWAVE");
    EXPECT_TRUE(Engine::Assets::Resolve("audio/beep.wav"));
    EXPECT_FALSE(Engine::Assets::Resolve("../etc/passwd"));
    EXPECT_FALSE(Engine::Assets::Resolve("/etc/passwd"));
    EXPECT_THROW(Engine::Assets::Require("audio/none.wav"), std::runtime_error);
    EXPECT_DOUBLE_EQ(Engine::Assets::Clip("audio/beep.wav")->length, 1.0);
    EXPECT_EQ(Engine::Assets::Clip("audio/bad.wav")->length, 0);
    EXPECT_EQ(Engine::Assets::Clip("audio/beep.wav"), Engine::Assets::Clip("audio/beep.wav"));
    Engine::Assets::Reset();
}

// An Ogg page: capture pattern, version 0, no flags, the sample position, the stream's serial,
// a sequence number and an unchecked CRC, then one segment per 255 bytes of the body.
std::string OggPage(uint64_t granule, uint32_t serial, const std::string& body) {
    std::string page = "OggS";
    page += '\0';
    page += '\0';
    for (int i = 0; i < 8; ++i) page += static_cast<char>(granule >> (8 * i) & 0xff);
    for (int i = 0; i < 4; ++i) page += static_cast<char>(serial >> (8 * i) & 0xff);
    page += std::string(8, '\0');
    std::string lacing;
    size_t left = body.size();
    do {
        const size_t n = std::min<size_t>(left, 255);
        lacing += static_cast<char>(n);
        left -= n;
        if (n < 255) break;
    } while (true);
    page += static_cast<char>(lacing.size());
    return page + lacing + body;
}

std::string VorbisId(uint32_t rate) {
    std::string id = "\x01vorbis";
    id += std::string(4, '\0');  // version
    id += '\x02';                 // channels
    for (int i = 0; i < 4; ++i) id += static_cast<char>(rate >> (8 * i) & 0xff);
    id += std::string(12, '\0');  // bit rates
    id += "\xb8\x01";
    return id;
}

TEST(AssetsTest, AWavSoundMayBeShippedAsOggVorbisWithItsLengthFromTheLastPage) {
    VelmoraTest::TempDir first, second;
    Engine::Assets::Reset();
    Engine::Assets::AddRoot(second.Path());
    Engine::Assets::AddRoot(first.Path());  // searched first
    const uint64_t none = ~uint64_t{0};
    // 8000 Hz; the last page of the stream ends at sample 12000: 1.5 s. A page ending no packet
    // has no position, and another stream's pages do not count.
    Write(first.File("music/song.ogg"), OggPage(0, 7, VorbisId(8000)) + OggPage(0, 7, "\x03vorbis comments") +
                                            OggPage(4000, 7, std::string(600, 'a')) + OggPage(12000, 7, "b") +
                                            OggPage(none, 7, std::string(255, 'c')) + OggPage(99999, 8, "d"));
    Write(first.File("music/broken.ogg"), OggPage(0, 7, VorbisId(8000)).substr(0, 20));
    Write(first.File("music/opus.ogg"), OggPage(0, 7, "OpusHead....") + OggPage(48000, 7, "x"));
    Write(first.File("music/both.ogg"), OggPage(0, 7, VorbisId(8000)) + OggPage(8000, 7, "x"));
    Write(second.File("music/both.wav"), "RIFFxxxxWAVE");
    Write(first.File("music/other.ogg"), OggPage(0, 7, VorbisId(8000)));

    EXPECT_EQ(Engine::Assets::Resolve("music/song.wav"), first.File("music/song.ogg"));
    EXPECT_EQ(Engine::Assets::Resolve("music/song.ogg"), first.File("music/song.ogg"));
    EXPECT_DOUBLE_EQ(Engine::Assets::Clip("music/song.wav")->length, 1.5);
    EXPECT_DOUBLE_EQ(*Engine::Assets::OggSeconds(first.File("music/song.ogg")), 1.5);
    // A WAV file in any root is the asset; only where none is does the Ogg file stand in.
    EXPECT_EQ(Engine::Assets::Resolve("music/both.wav"), second.File("music/both.wav"));
    // Only WAV names fall back, and only to the same name.
    EXPECT_FALSE(Engine::Assets::Resolve("music/other.mp3"));
    EXPECT_FALSE(Engine::Assets::Resolve("music/song.flac"));
    EXPECT_FALSE(Engine::Assets::Resolve("music/song"));
    // Damaged, not Vorbis, or without any sample position: no length.
    EXPECT_EQ(Engine::Assets::Clip("music/broken.wav")->length, 0);
    EXPECT_EQ(Engine::Assets::Clip("music/opus.wav")->length, 0);
    EXPECT_EQ(Engine::Assets::Clip("music/other.wav")->length, 0);
    EXPECT_FALSE(Engine::Assets::OggSeconds(first.File("music/none.ogg")));
    Engine::Assets::Reset();
}

}  // namespace
