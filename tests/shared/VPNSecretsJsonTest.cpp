#include "shared/VPNSecrets.h"

#include <gtest/gtest.h>

using namespace torvane;

TEST(VPNSecretsJson, RoundTripsAnyText) {
    const VPNSecrets secrets{"p\"a/s\\s\n wörd", "-----BEGIN PRIVATE KEY-----\nMII/+=\n"};
    const std::string text = encodeSecrets(secrets);
    EXPECT_EQ(text.find("I/+"), std::string::npos) << "slashes must be escaped: " << text;
    const auto decoded = decodeSecrets(text);
    ASSERT_TRUE(decoded.hasValue());
    EXPECT_EQ(*decoded, secrets);

    const auto empty = decodeSecrets(R"({"privateKeyPEM":"","xauthPassword":"","extra":1})");
    ASSERT_TRUE(empty.hasValue());
    EXPECT_EQ(*empty, (VPNSecrets{"", ""}));
}

TEST(VPNSecretsJson, BothKeysAreRequiredAsStrings) {
    for (const char* text : {
             R"({"xauthPassword":"hunter2"})",
             R"({"privateKeyPEM":"k"})",
             R"({"xauthPassword":"hunter2","privateKeyPEM":null})",
             R"({"xauthPassword":null,"privateKeyPEM":""})",
             R"({"xauthPassword":12345,"privateKeyPEM":""})",
             R"({"xauthPassword":["hunter2"],"privateKeyPEM":""})",
             R"({})",
             R"([])",
             R"("hunter2")",
             "not json",
         }) {
        const auto decoded = decodeSecrets(text);
        ASSERT_FALSE(decoded.hasValue()) << text;
        // Decode errors travel into replies and logs: never the secret itself.
        EXPECT_EQ(decoded.error().message.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(decoded.error().message.find("12345"), std::string::npos) << text;
    }
}
