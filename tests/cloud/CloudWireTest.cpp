// The wire format's hand-written encodings: base64 both ways, token headers, HTTP statuses.
#include <gtest/gtest.h>

#include <random>

#include "cloud/wire/CloudWire.h"

namespace {
namespace W = Velmora::CloudWire;
using Engine::SavedGameRequestStatus;

// The lengths 0 to 69 meet each remainder of a division by three, so texts with no, one and two
// padding signs are all tried; the fixed seed gives the same bytes on every run.
TEST(CloudWireTest, Base64RoundTripsEveryLengthAndRejectsNonCanonicalText) {
    std::mt19937 rng(7);
    for (size_t n = 0; n < 70; ++n) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        const std::string text = W::Base64Encode(data);
        // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 =
        // 8, and 0 bytes give 0. The integer division has to come first, since it does the
        // rounding.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(W::Base64Decode(text), data) << n;
    }
    EXPECT_EQ(W::Base64Encode({'M', 'a', 'n'}), "TWFu");
    EXPECT_EQ(W::Base64Encode({'M', 'a'}), "TWE=");
    EXPECT_EQ(W::Base64Encode({'M'}), "TQ==");
    // In turn: a length that is no multiple of four, padding in the middle, too much padding, text
    // after the padding, a line break and a sign of the URL alphabet. The last two leave bits set
    // that belong to no byte: R is 010001, so "TR==" would give the same 'M' as "TQ==", and one
    // content would have two texts.
    for (const char* bad : {"TWF", "TW=u", "T===", "TWE=TWFu", "TW\nu", "TWF-", "TR==", "TWF="})
        EXPECT_FALSE(W::Base64Decode(bad).has_value()) << bad;
}

TEST(CloudWireTest, TokensAreLongRandomAndOnlyWellFormedBearerHeadersCarryOne) {
    const std::string a = W::NewToken(), b = W::NewToken();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(W::TokenHash(a).size(), 64u);
    EXPECT_NE(W::TokenHash(a), a);
    EXPECT_EQ(W::BearerToken("Bearer " + a), a);
    // A bare token, a lower-case scheme, 65 characters, 63 characters, 64 characters of the wrong
    // alphabet and no header at all. Each gives the empty string, which stands for "no token".
    for (const std::string& bad : {a, "bearer " + a, "Bearer " + a + "0", "Bearer " + a.substr(1), "Bearer " + std::string(64, 'G'), std::string()})
        EXPECT_EQ(W::BearerToken(bad), "") << bad;
}

TEST(CloudWireTest, HttpStatusesMapToTheGamesStatuses) {
    // 429 and 503 become TimeoutError, apart from the InternalError of 500 and 502. A missing
    // route or save (404) and a body too large (413) count as bad input, just as 400 does.
    const std::pair<int, SavedGameRequestStatus> cases[] = {
        {200, SavedGameRequestStatus::Success},           {401, SavedGameRequestStatus::AuthenticationError},
        {400, SavedGameRequestStatus::BadInputError},     {404, SavedGameRequestStatus::BadInputError},
        {413, SavedGameRequestStatus::BadInputError},     {429, SavedGameRequestStatus::TimeoutError},
        {503, SavedGameRequestStatus::TimeoutError},      {500, SavedGameRequestStatus::InternalError},
        {502, SavedGameRequestStatus::InternalError}};
    for (const auto& [http, status] : cases) EXPECT_EQ(W::StatusFromHttp(http), status) << http;
}

TEST(CloudWireTest, ABodysJsonShapeIsCheckedBeforeItIsParsed) {
    // Six characters, a backslash and u0000, stand in the text here, not a zero byte: the check
    // has to recognise the JSON escape.
    const std::string nul = std::string(R"({"a": "x)") + "\\u0000" + R"("})";
    // The second backslash is followed by u0000, so a plain search for the escape would refuse
    // this text; the check has to take backslashes in pairs.
    const std::string escapedBackslash = std::string(R"({"a": "\\)") + "u0000" + R"("})";  // text, not a NUL
    std::string many = "[", tooMany = "[";
    for (size_t i = 0; i < W::kMaxJsonValues; ++i) many += (i ? ",1" : "1");
    // Taken before `many` gets its closing bracket, so the two lists differ by one number: exactly
    // kMaxJsonValues pass, one more does not.
    tooMany = many + ",1]";
    many += "]";
    // A null second member means the text is accepted; otherwise it is a piece of the expected
    // message. The four million open brackets are never closed, yet the answer must be about
    // depth.
    const std::pair<std::string, const char*> cases[] = {
        {R"({"name": "save", "base": 3})", nullptr},
        {std::string(W::kMaxJsonDepth, '[') + std::string(W::kMaxJsonDepth, ']'), nullptr},
        {std::string(W::kMaxJsonDepth + 1, '[') + std::string(W::kMaxJsonDepth + 1, ']'), "nested deeper"},
        {std::string(4 << 20, '['), "nested deeper"},
        {R"({"a": "[[[[[[[[[[[[[[[[[[[[{{{{{{{{{{,,,,,,"})", nullptr},  // inside a text nothing counts
        {R"({"a": "\"[[[[[[[[[[[[[[[[[[[[[["})", nullptr},              // an escaped quote ends no text
        {nul, "NUL"},
        {escapedBackslash, nullptr},
        {many, nullptr},
        {tooMany, "more than"},
    };
    for (const auto& [text, fault] : cases) {
        const auto got = W::JsonShapeFault(text);
        if (!fault) {
            EXPECT_FALSE(got.has_value()) << text.substr(0, 80) << ": " << got.value_or("");
        } else {
            // An ASSERT, because the next line dereferences the optional. The texts are cut to 80
            // characters in messages since some run to megabytes.
            ASSERT_TRUE(got.has_value()) << text.substr(0, 80);
            EXPECT_NE(got->find(fault), std::string::npos) << *got;
        }
    }
}

TEST(CloudWireTest, NamesAreWellFormedUtf8WithoutInvisibleCharactersAndPlayerNamesFoldCase) {
    // The override's literal is split before "evas" because a hex escape takes in every hex digit
    // after it, and the e would become part of the last byte.
    const std::pair<std::string, bool> names[] = {
        {"save", true},
        {"Spielstand f\xc3\xbcr Ada", true},
        {"\xf0\x9f\x8e\xae game", true},
        {"sa\xe2\x80\x8bve", false},       // zero-width space
        {"\xe2\x80\xae" "evas", false},   // right-to-left override
        {"\xe2\x81\xa6save", false},       // left-to-right isolate
        {"save\xef\xbb\xbf", false},       // byte-order mark
        {"sa\xc2\xadve", false},           // soft hyphen
        {"save\n", false},
        {"\xc2\x85save", false},           // a C1 control
        {"\xff", false},                    // not UTF-8
        {"\xc0\xaf", false},                // an overlong form
        {"\xed\xa0\x80", false},            // a surrogate
        {"\xf4\x90\x80\x80", false},        // above U+10FFFF
        {"sa\xe2\x80", false},              // cut short
        {"", false},
        {std::string(101, 's'), false},
    };
    for (const auto& [name, valid] : names) EXPECT_EQ(W::ValidSnapshotName(name), valid) << name;
    // A tab is allowed in plain text, while the direction override is refused here as it is in
    // names.
    EXPECT_TRUE(W::PlainText("desk\tPC"));
    EXPECT_FALSE(W::PlainText("\xe2\x80\xaePC"));
    EXPECT_EQ(W::CanonicalPlayerName("Ada.Lovelace-1_X"), "ada.lovelace-1_x");
}
}  // namespace
