#include "GameEngine/online/HttpScriptRequests.h"

#include <gtest/gtest.h>

#include <string>

namespace base64test {

TEST(Base64Test, TextRoundTripsAndBadTextGivesNothing) {
    const std::pair<std::string, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64Encode(bytes.data(), bytes.size()), text);
        String decoded = "unchanged";
        ASSERT_TRUE(Base64Decode(text, std::strlen(text), decoded)) << text;
        EXPECT_EQ(std::string(decoded.data(), decoded.size()), bytes) << text;
    }
    // Not Base64: nothing is guessed, no zeros stand in for bad characters.
    for (const char* bad : {"Zg=", "Z!==", "Zh==", "Zm9v=", "====", "Zg==Zg=="}) {
        String decoded;
        EXPECT_FALSE(Base64Decode(bad, std::strlen(bad), decoded)) << bad;
    }
}

} // namespace base64test
