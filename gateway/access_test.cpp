/*
 * Pins down which Host values and credentials are accepted, mostly through tables of good and bad
 * input. The credential cases build their headers with EncodeBase64, so they rely on the round
 * trip tested before them.
 */
#include "gateway/access.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AccessTest, HostNamesAndPort) {
    const std::vector<std::string> names = {"127.0.0.1", "localhost", "Desk"};
    // The port is optional but must be complete and equal to 8080 when a colon is present. The
    // last two cases fail on length, having six characters after the colon.
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost:8080", true},
        {"LOCALHOST:8080", true},
        {"desk", true},
        {"127.0.0.1", true},
        {"127.0.0.1:8081", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:80a", false},
        {"evil.example:8080", false},
        {"localhost.:8080", false},
        {"", false},
        {":8080", false},
        {"[::1]:8080", false},
        {"127.0.0.1:08080x", false},
        {"127.0.0.1:123456", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HostAllowed(c.host, names, 8080), c.allowed) << c.host;
    EXPECT_TRUE(HostAllowed("[::1]:8080", {"[::1]"}, 8080));
}

TEST(AccessTest, Base64BothWays) {
    // Lengths 0 to 6 cover every remainder modulo 3. The explicit length keeps the leading NUL,
    // and 0xff exercises a byte with its high bit set.
    const std::string texts[] = {"",     "f",     "fo",     "foo",
                                 "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)};
    for (const std::string& text : texts) {
        std::string back;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(text), back)) << text;
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");
    std::string out;
    // These fail in turn on length, length, data after a pad, a pad in second place, padding
    // before the last group, and a space after a pad.
    for (const char* bad : {"Zm9", "Zm9v!", "Zg=a", "Z===", "Zm9vYg==Zm9v", "Zg= "})
        EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
}

TEST(AccessTest, BasicCredentials) {
    std::string user, password;
    ASSERT_TRUE(DecodeBasicCredentials("Basic " + EncodeBase64("me:pa:ss"), user, password));
    EXPECT_EQ(user, "me");
    EXPECT_EQ(password, "pa:ss");
    // Covers a lower-case scheme, two spaces before the credentials and an empty password.
    ASSERT_TRUE(DecodeBasicCredentials("basic  " + EncodeBase64("me:"), user, password));
    EXPECT_EQ(password, "");
    for (const std::string& bad :
         {std::string("Bearer ") + EncodeBase64("me:pw"), std::string("Basic"),
          "Basic " + EncodeBase64("nocolon"), "Basic " + EncodeBase64("me:p\nw"),
          std::string("Basic !!!!"), std::string("Basic")}) {
        EXPECT_FALSE(DecodeBasicCredentials(bad, user, password)) << bad;
    }
}

}  // namespace
