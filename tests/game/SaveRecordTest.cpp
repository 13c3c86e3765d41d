// The save record's stored form: exact text, conversions, date texts and the checking reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/StaticResets.h"
#include "game/Extensions.h"
#include "game/cloud/CloudStorage.h"
#include "game/cloud/DateText.h"
#include "game/cloud/SaveCodec.h"

namespace {
using namespace Velmora;
using namespace Velmora::Cloud;
using Engine::DateTime;
using Engine::TimeSpan;
using Json = nlohmann::ordered_json;

// Pins down the stored text of a save by sending records through ToSavable, ToJson or ToText and
// back through Decode. The first tests change one part of a record and compare the text or the
// record that returns. Later ones start from sound JSON, damage it and check which member the
// problem names. The date tests call the date reader and writer directly. Decode with one argument
// takes its limits from CloudStorage, which is shared state, so the fixture resets statics before
// each of its tests.
constexpr const char* kNewRecordText =
    R"({"saveTime":"01/01/0001 00:00:00","monitor":0,"keyboard":0,"camera":0,"chair":0,"houseIndex":0,)"
    R"("dailyBonus":{"currentDay":0,"pointTime":"01/01/0001 00:00:00"},)"
    R"("boost":{"value":0.0,"durationTimeTotalSeconds":0,"currentTimeTotalSeconds":0},"games":[],)"
    R"("batteryLeftTimeTotalSeconds":0,"money":0.0,"experience":0.0,"battery":5.0})";

// Passes SaveLimits{} explicitly, so the result does not depend on limits set through
// CloudStorage. When decoding fails, it records a test failure and returns a new record, because
// the optional Record must not be dereferenced then; the caller's own comparisons still run.
CloudVariables RoundTrip(const CloudVariables& r) {
    DecodeResult d = SaveCodec::Decode(SaveCodec::ToText(r), SaveLimits{});
    EXPECT_TRUE(d.Ok()) << (d.Problems.empty() ? "" : d.Problems[0].what());
    return d.Ok() ? *d.Record : CloudVariables{};
}

class SaveRecordTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so that a test that changes static state, as the
    // damaged-text test does with SetLimits, starts from the same point whatever ran earlier.
    void SetUp() override { Engine::StaticResets::ResetAll(); }
};

TEST_F(SaveRecordTest, NewRecordHasItsExactStoredTextAndReadsBackAsNew) {
    const CloudVariables fresh;
    EXPECT_EQ(SaveCodec::ToText(fresh), kNewRecordText);
    const CloudVariables back = RoundTrip(fresh);
    EXPECT_EQ(back, fresh);
    EXPECT_EQ(back.SaveTime, DateTime::MinValue());
    ASSERT_TRUE(back.Boost.Time.has_value());
    EXPECT_EQ(back.Boost.Time->Duration(), TimeSpan::Zero());
    // A new stored form (not converted from a record) has every member zero, battery included.
    EXPECT_EQ(CloudSavableVariables{}.battery, 0.0);
}

TEST_F(SaveRecordTest, MembersFollowTheStoredOrderNotTheRecordOrder) {
    CloudVariables r;
    // Four different numbers make a swap visible: the record lists chair second and keyboard
    // fourth, while the text has keyboard second and chair fourth. With equal values, a wrong
    // mapping would still give the expected text.
    r.Monitor = 1, r.Chair = 2, r.Camera = 3, r.Keyboard = 4, r.HouseIndex = 1;
    // Here the date comes before the day, whereas the stored object writes currentDay before
    // pointTime.
    r.DailyBonus = {DateTime(2024, 2, 13, 7, 5, 9), 6};
    r.Games = {{"B", Games::Levels::High, TimeSpan::FromSeconds(3)}};
    EXPECT_EQ(SaveCodec::ToText(r),
              R"({"saveTime":"01/01/0001 00:00:00","monitor":1,"keyboard":4,"camera":3,"chair":2,"houseIndex":1,)"
              R"("dailyBonus":{"currentDay":6,"pointTime":"02/13/2024 07:05:09"},)"
              R"("boost":{"value":0.0,"durationTimeTotalSeconds":0,"currentTimeTotalSeconds":0},)"
              R"("games":[{"title":"B","level":3,"leftTimeTotalSeconds":3}],)"
              R"("batteryLeftTimeTotalSeconds":0,"money":0.0,"experience":0.0,"battery":5.0})");
    EXPECT_EQ(RoundTrip(r), r);
}

// The negative cases separate truncation from flooring: -1.5 becomes -1, where flooring would give
// -2. The last two lie far outside 32 bits and are clamped to the nearest limit instead of
// wrapping.
TEST_F(SaveRecordTest, IntervalsBecomeWholeSecondsTruncatedTowardZero) {
    struct Case {
        double seconds;
        int32_t stored;
    } cases[] = {{89.6, 89}, {-0.4, 0}, {-1.5, -1}, {59.9, 59}, {1e11, std::numeric_limits<int32_t>::max()},
                 {-1e11, std::numeric_limits<int32_t>::min()}};
    for (const Case& c : cases) {
        CloudVariables r;
        r.Games = {{"G", Games::Levels::Low, TimeSpan::FromSeconds(c.seconds)}};
        // The same interval goes into a game and into the battery, since both members must convert
        // alike. The reader also has to take negative seconds in both, or the round trip below
        // would fail for -1.5.
        r.BatteryLeftTime = TimeSpan::FromSeconds(c.seconds);
        const CloudSavableVariables s = SaveCodec::ToSavable(r);
        EXPECT_EQ(s.games[0].leftTimeTotalSeconds, c.stored) << c.seconds;
        EXPECT_EQ(s.batteryLeftTimeTotalSeconds, c.stored) << c.seconds;
        // The expected interval is built from the stored whole seconds, not from the input,
        // because the fraction is gone for good. The product is formed in 64 bits, as the stored
        // extremes already fill 32.
        EXPECT_EQ(RoundTrip(r).Games[0].LeftTime, TimeSpan(int64_t{c.stored} * TimeSpan::TicksPerSecond));
    }
}

// The stored form has no mark for a missing time: both second counts become 0, which is also what
// a zero-length time gives. Reading therefore yields a time of zero duration, and a record without
// one does not compare the same after a round trip.
TEST_F(SaveRecordTest, BoostWithoutTimeIsStoredAsZerosAndComesBackWithATime) {
    CloudVariables r;
    r.Boost.Value = 2.5;
    r.Boost.Time.reset();
    const CloudSavableVariables s = SaveCodec::ToSavable(r);
    EXPECT_EQ(s.boost, (BoostSavableData{2.5, 0, 0}));
    const CloudVariables back = SaveCodec::FromSavable(s);
    ASSERT_TRUE(back.Boost.Time.has_value());
    EXPECT_EQ(back.Boost.Time->Duration(), TimeSpan::Zero());
    EXPECT_EQ(back.Boost.Time->Current(), TimeSpan::Zero());

    r.Boost.Time = Time(TimeSpan::FromHours(2));
    // 61.9 seconds elapsed comes back as 61, so a running boost loses its fraction on saving while
    // its two hours stay exact.
    r.Boost.Time->SetCurrent(TimeSpan::FromSeconds(61.9));
    const CloudVariables running = RoundTrip(r);
    EXPECT_EQ(running.Boost.Time->Duration(), TimeSpan::FromHours(2));
    EXPECT_EQ(running.Boost.Time->Current(), TimeSpan::FromSeconds(61));
}

TEST_F(SaveRecordTest, GamesKeepTheirOrderAndTitlesOutsideAscii) {
    CloudVariables r;
    // The titles are deliberately out of alphabetical order, so a container that sorts by key
    // would fail here. The middle one mixes Cyrillic, quotation marks and an emoji, which covers
    // characters of two, three and four UTF-8 bytes in one string.
    r.Games = {{"Zeta", Games::Levels::Low, {}}, {"Ведьмак «3» 🎮", Games::Levels::Middle, {}}, {"Alpha", {}, {}}};
    const CloudVariables back = RoundTrip(r);
    ASSERT_EQ(back.Games.size(), 3u);
    EXPECT_EQ(back.Games[0].Title, "Zeta");
    EXPECT_EQ(back.Games[1].Title, "Ведьмак «3» 🎮");
    EXPECT_EQ(back.Games[2].Title, "Alpha");
    EXPECT_EQ(back.Games[1].Level, Games::Levels::Middle);
}

TEST_F(SaveRecordTest, SaveTimeLosesItsFractionOfASecond) {
    CloudVariables r;
    // With 999 milliseconds, rounding would carry to 03:00:00; the expected 02:59:59 shows that
    // the fraction is cut off.
    r.SaveTime = DateTime(2025, 3, 30, 2, 59, 59, 999);
    EXPECT_EQ(RoundTrip(r).SaveTime, DateTime(2025, 3, 30, 2, 59, 59));
}

// The text must carry enough digits to restore the same double, as a shorter form would let money
// drift with each save. The values include the smallest subnormal, one near the upper end of the
// range, and the neighbour of 1.0, which differs from it in the last bit alone.
TEST_F(SaveRecordTest, DoublesReadBackToTheSameDouble) {
    const double values[] = {0.1, 1.0 / 3, 123456789.123456789, 1e308, 5e-324, -0.0, 0.30000000000000004,
                             std::nextafter(1.0, 2.0), 9007199254740993.0, 4.35};
    for (double v : values) {
        CloudVariables r;
        // Experience gets the opposite sign, so negative numbers pass through as well; the reader
        // sets no lower bound of zero on money or experience.
        r.Money = v, r.Experience = -v, r.Boost.Value = v;
        const CloudVariables back = RoundTrip(r);
        // Needed because -0.0 == 0.0 holds, so the equality check below could not notice a lost
        // sign.
        EXPECT_EQ(std::signbit(back.Money), std::signbit(v));
        EXPECT_EQ(back.Money, v);
        EXPECT_EQ(back.Experience, -v);
        EXPECT_EQ(back.Boost.Value, v);
    }
}

TEST_F(SaveRecordTest, BytesAreUtf8WithoutAByteOrderMark) {
    // A null pointer must give no bytes, just like the default view on the next line, whose data
    // pointer is null too.
    EXPECT_TRUE(Extensions::StringToBytes(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(Extensions::StringToBytes(std::string_view()).empty());
    const std::string text = "é€😀";
    const auto bytes = Extensions::StringToBytes(text);
    // The three characters take two, three and four bytes: C3 A9, then E2 82 AC, then F0 9F 98 80,
    // nine in all.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}));
    EXPECT_EQ(Extensions::BytesToString(bytes), text);
    // A byte order mark would put EF in front of the brace.
    EXPECT_EQ(SaveCodec::Encode(CloudVariables{}).front(), '{');
}

TEST(DateTextTest, WritesTheInvariantFormWhateverTheRegion) {
    const char* old = std::getenv("LANG");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved = old ? old : "";
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(WriteDateText(DateTime(2024, 2, 3, 4, 5, 6)), "02/03/2024 04:05:06");
    // The order follows LANG as it stands at the time of the call; a value cached at the first
    // call would fail the second check, after the switch to en_US.
    EXPECT_EQ(DeviceDateOrder(), DateOrder::DayFirst);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(DeviceDateOrder(), DateOrder::MonthFirst);
    // LANG belongs to the whole process, so it is put back for later tests, and an originally
    // unset variable is unset again instead of being left empty. The checks above use EXPECT,
    // which lets a failing run still reach this point.
    if (old) setenv("LANG", saved.c_str(), 1);
    else unsetenv("LANG");
}

// The invariant form is tried before the given order: 02/03/2024 04:05:06 is 3 February even with
// DayFirst, while 02.03.2024 with dots is 2 March. With a marker, 12 AM becomes hour 0, 12:30 PM
// stays 12:30 and 3 PM becomes 15. Seconds may be missing, but the time as a whole may not.
TEST(DateTextTest, ReadsTheInvariantFormAndOldRegionalForms) {
    struct Case {
        const char* text;
        DateOrder order;
        // nullopt means the text must be refused, as with 30 February, hour 13 with PM, or two
        // different separators in one date.
        std::optional<DateTime> expected;
    } cases[] = {
        {"02/03/2024 04:05:06", DateOrder::DayFirst, DateTime(2024, 2, 3, 4, 5, 6)},  // invariant wins
        {"01/01/0001 00:00:00", DateOrder::DayFirst, DateTime()},
        {"1/1/0001 12:00:00 AM", DateOrder::MonthFirst, DateTime()},                  // en-US
        {"2/13/2024 3:04:05 PM", DateOrder::MonthFirst, DateTime(2024, 2, 13, 15, 4, 5)},
        {"12/1/2024 12:30:00 PM", DateOrder::MonthFirst, DateTime(2024, 12, 1, 12, 30, 0)},
        {"13.02.2024 7:05:09", DateOrder::DayFirst, DateTime(2024, 2, 13, 7, 5, 9)},   // ru-RU
        {"02.03.2024 10:00:00", DateOrder::DayFirst, DateTime(2024, 3, 2, 10, 0, 0)},  // de-DE
        {"13/02/2024 07:05:09", DateOrder::MonthFirst, DateTime(2024, 2, 13, 7, 5, 9)},  // day > 12 decides
        {"2024-02-13 07:05:09", DateOrder::DayFirst, DateTime(2024, 2, 13, 7, 5, 9)},  // sv-SE
        {"2024/2/13 7:05:09", DateOrder::DayFirst, DateTime(2024, 2, 13, 7, 5, 9)},    // ja-JP
        {"13.02.2024. 7:05", DateOrder::DayFirst, DateTime(2024, 2, 13, 7, 5, 0)},
        {"", DateOrder::MonthFirst, std::nullopt},
        {"yesterday", DateOrder::MonthFirst, std::nullopt},
        {"13/13/2024 00:00:00", DateOrder::MonthFirst, std::nullopt},
        {"02/30/2024 10:00:00", DateOrder::MonthFirst, std::nullopt},
        {"1/1/0001 13:00:00 PM", DateOrder::MonthFirst, std::nullopt},
        {"1/1/2024 10:00:00 XM", DateOrder::MonthFirst, std::nullopt},
        {"1.1/2024 10:00:00", DateOrder::MonthFirst, std::nullopt},
        {"01/01/2024", DateOrder::MonthFirst, std::nullopt},
        {"99999/01/01 10:00:00", DateOrder::MonthFirst, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadDateText(c.text, c.order), c.expected) << c.text;
}

// A damaged or hostile text is refused with the member named; the table mutates a sound text.
TEST_F(SaveRecordTest, DamagedTextsAreRefusedNamingTheMember) {
    // Two games, so that a problem in the second shows whether the index in names such as
    // games[1].level is right.
    CloudVariables sound;
    sound.Games = {{"A", Games::Levels::Low, {}}, {"B", Games::Levels::High, {}}};
    const Json base = SaveCodec::ToJson(SaveCodec::ToSavable(sound));
    struct Case {
        const char* name;
        // Built only when the loop calls it. Each lambda that edits JSON works on its own copy of
        // base, so one case's damage does not reach the next.
        std::function<std::string()> text;
        // The expected Field() of the first problem; empty when the text is refused as a whole,
        // with no single member to blame.
        std::string member;
    } cases[] = {
        {"not JSON", [] { return std::string("{\"saveTime\":"); }, ""},
        {"empty text", [] { return std::string(); }, ""},
        {"array root", [] { return std::string("[1,2]"); }, ""},
        {"missing member", [&] { Json j = base; j.erase("money"); return j.dump(); }, "money"},
        {"missing nested member", [&] { Json j = base; j["boost"].erase("value"); return j.dump(); }, "boost.value"},
        {"string for integer", [&] { Json j = base; j["monitor"] = "3"; return j.dump(); }, "monitor"},
        {"fraction for integer", [&] { Json j = base; j["chair"] = 1.5; return j.dump(); }, "chair"},
        {"integer beyond 32 bits", [&] { Json j = base; j["camera"] = 2147483648LL; return j.dump(); }, "camera"},
        {"object for array", [&] { Json j = base; j["games"] = Json::object(); return j.dump(); }, "games"},
        {"game not an object", [&] { Json j = base; j["games"][1] = 7; return j.dump(); }, "games[1]"},
        {"title not a string", [&] { Json j = base; j["games"][0]["title"] = nullptr; return j.dump(); }, "games[0].title"},
        {"level above High", [&] { Json j = base; j["games"][1]["level"] = 4; return j.dump(); }, "games[1].level"},
        {"negative level", [&] { Json j = base; j["games"][0]["level"] = -1; return j.dump(); }, "games[0].level"},
        {"negative count", [&] { Json j = base; j["keyboard"] = -2; return j.dump(); }, "keyboard"},
        {"negative house", [&] { Json j = base; j["houseIndex"] = -1; return j.dump(); }, "houseIndex"},
        {"house beyond the houses", [&] { Json j = base; j["houseIndex"] = 3; return j.dump(); }, "houseIndex"},
        {"day above 7", [&] { Json j = base; j["dailyBonus"]["currentDay"] = 8; return j.dump(); }, "dailyBonus.currentDay"},
        {"battery above 5", [&] { Json j = base; j["battery"] = 5.5; return j.dump(); }, "battery"},
        {"negative battery", [&] { Json j = base; j["battery"] = -1; return j.dump(); }, "battery"},
        // A boost that has run for less than nothing would run longer than it was bought for.
        {"negative boost elapsed time",
         [&] {
             // With 600 seconds bought and -86400 elapsed, the time left would come out as 600 +
             // 86400 = 87000 seconds.
             Json j = base;
             j["boost"]["durationTimeTotalSeconds"] = 600;
             j["boost"]["currentTimeTotalSeconds"] = -86400;
             return j.dump();
         },
         "boost.currentTimeTotalSeconds"},
        {"money beyond a double",
         [&] {
             // Edited as text because a JSON value holding a double cannot represent 1e400. The 11
             // characters replaced are exactly "money":0.0 with its quotes.
             std::string t = base.dump();
             return t.replace(t.find("\"money\":0.0"), 11, "\"money\":1e400");
         },
         ""},
        {"date that does not parse", [&] { Json j = base; j["saveTime"] = "31/31/2024 10:00:00"; return j.dump(); }, "saveTime"},
        {"nested date", [&] { Json j = base; j["dailyBonus"]["pointTime"] = 5; return j.dump(); }, "dailyBonus.pointTime"},
        {"deep nesting", [] { return std::string(100000, '[') + std::string(100000, ']'); }, ""},
        {"bytes that are not UTF-8",
         [&] {
             // C3 opens a two-byte sequence, but 28 is not a continuation byte. The bytes are
             // patched in after dump(), which by default throws on invalid UTF-8 in a string.
             std::string t = base.dump();
             return t.replace(t.find("\"A\""), 3, "\"\xC3\x28\"");
         },
         ""},
    };
    // Three houses make 0 to 2 the valid indices, so the table's houseIndex of 3 is the first one
    // outside. The one-argument Decode below picks this limit up.
    CloudStorage::SetLimits({3});
    for (const Case& c : cases) {
        const DecodeResult r = SaveCodec::Decode(c.text());
        EXPECT_FALSE(r.Ok()) << c.name;
        // ASSERT, because the next line reads Problems[0].
        ASSERT_FALSE(r.Problems.empty()) << c.name;
        EXPECT_EQ(r.Problems[0].Field(), c.member) << c.name << ": " << r.Problems[0].what();
    }
    // The same limits accept the sound text, and an index inside them.
    Json inside = base;
    // The highest index still allowed. Without this check, a reader that refused everything would
    // pass the table above.
    inside["houseIndex"] = 2;
    EXPECT_TRUE(SaveCodec::Decode(inside.dump()).Ok());
}

// Reading goes on after a problem and reports in stored order, not in the order the damage was
// done: experience is erased first here but listed last, since it comes after the games.
TEST_F(SaveRecordTest, EveryProblemOfATextIsListed) {
    Json j = SaveCodec::ToJson(SaveCodec::ToSavable(CloudVariables{}));
    j.erase("experience");
    j["monitor"] = -1;
    j["dailyBonus"]["currentDay"] = 9;
    // One game with two faults, which shows that a bad level does not stop the reader from
    // checking the same game's remaining members.
    j["games"] = Json::array({Json{{"title", "x"}, {"level", 5}, {"leftTimeTotalSeconds", "no"}}});
    const DecodeResult r = SaveCodec::Decode(j.dump());
    std::vector<std::string> members;
    for (const auto& p : r.Problems) members.push_back(p.Field());
    EXPECT_EQ(members, (std::vector<std::string>{"monitor", "dailyBonus.currentDay", "games[0].level",
                                                 "games[0].leftTimeTotalSeconds", "experience"}));
}

// A problem is a data error like any file's: it names the text, the line and the member, and a
// text that is no JSON names the line where it stops.
TEST_F(SaveRecordTest, AProblemNamesTheTextItsLineAndItsMember) {
    Json j = SaveCodec::ToJson(SaveCodec::ToSavable(CloudVariables{}));
    j["keyboard"] = -2;
    const std::string pretty = j.dump(2);  // one member a line: "keyboard" is on line 4
    const DecodeResult r = SaveCodec::Decode(pretty, SaveLimits{}, "dump.json");
    ASSERT_EQ(r.Problems.size(), 1u);
    EXPECT_EQ(r.Problems[0].Field(), "keyboard");
    EXPECT_EQ(r.Problems[0].Line(), 4);
    EXPECT_STREQ(r.Problems[0].what(), "saved game dump.json, line 4, field keyboard: negative count -2");

    // The third line closes the object where a value for battery is due, so parsing stops there.
    const DecodeResult broken = SaveCodec::Decode("{\n\"money\": 1,\n\"battery\": }", SaveLimits{}, "cut.json");
    ASSERT_EQ(broken.Problems.size(), 1u);
    EXPECT_EQ(broken.Problems[0].Line(), 3);
    // rfind with position 0 tests for a prefix, leaving the rest of the message open. The prefix
    // has no field part, since broken JSON has no member to name.
    EXPECT_EQ(std::string(broken.Problems[0].what()).rfind("saved game cut.json, line 3: not JSON text", 0), 0u)
        << broken.Problems[0].what();
}

TEST_F(SaveRecordTest, OldRegionalDateFormsStillLoadAndAreRewrittenInvariant) {
    Json j = SaveCodec::ToJson(SaveCodec::ToSavable(CloudVariables{}));
    // Neither date depends on the device's region, which this test does not set: 13 can only be a
    // day, and 1/1 reads the same in both orders.
    j["saveTime"] = "2/13/2024 3:04:05 PM";
    j["dailyBonus"]["pointTime"] = "1/1/0001 12:00:00 AM";
    const DecodeResult r = SaveCodec::Decode(j.dump());
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.Record->SaveTime, DateTime(2024, 2, 13, 15, 4, 5));
    EXPECT_EQ(r.Record->DailyBonus.Point, DateTime());
    // Writing always uses the invariant form, so 3:04:05 PM turns into 15:04:05 and the old
    // regional text is gone after the next save.
    EXPECT_EQ(SaveCodec::ToSavable(*r.Record).saveTime, "02/13/2024 15:04:05");
}

}  // namespace
