// The wire format's hand-written encodings: base64 both ways, token headers, HTTP statuses.
#include <gtest/gtest.h>

#include <random>

#include "cloud/wire/CloudWire.h"

namespace {
namespace W = Velmora::CloudWire;
using Engine::SavedGameRequestStatus;

TEST(CloudWireTest, Base64RoundTripsEveryLengthAndRejectsNonCanonicalText) {
    std::mt19937 rng(7);
    for (size_t n = 0; n < 70; ++n) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        const std::string text = W::Base64Encode(data);
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(W::Base64Decode(text), data) << n;
    }
    EXPECT_EQ(W::Base64Encode({'M', 'a', 'n'}), "TWFu");
    EXPECT_EQ(W::Base64Encode({'M', 'a'}), "TWE=");
    EXPECT_EQ(W::Base64Encode({'M'}), "TQ==");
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
    for (const std::string& bad : {a, "bearer " + a, "Bearer " + a + "0", "Bearer " + a.substr(1), "Bearer " + std::string(64, 'G'), std::string()})
        EXPECT_EQ(W::BearerToken(bad), "") << bad;
}

TEST(CloudWireTest, HttpStatusesMapToTheGamesStatuses) {
    const std::pair<int, SavedGameRequestStatus> cases[] = {
        {200, SavedGameRequestStatus::Success},           {401, SavedGameRequestStatus::AuthenticationError},
        {400, SavedGameRequestStatus::BadInputError},     {404, SavedGameRequestStatus::BadInputError},
        {413, SavedGameRequestStatus::BadInputError},     {429, SavedGameRequestStatus::TimeoutError},
        {503, SavedGameRequestStatus::TimeoutError},      {500, SavedGameRequestStatus::InternalError},
        {502, SavedGameRequestStatus::InternalError}};
    for (const auto& [http, status] : cases) EXPECT_EQ(W::StatusFromHttp(http), status) << http;
}
}  // namespace
