/*
 * Checks the password file's text form in both directions, the password generator and the byte
 * comparison. Most parser tests start from one sample record or a well-formed line and alter it,
 * so that acceptance or refusal follows from the alteration. Refusals must also carry a reason,
 * since the gateway prints it to the user. Nothing here derives a hash: the salts and hashes are
 * plain filler of the right length.
 */
#include "gateway/password_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The salt byte needs a leading zero in hexadecimal and the hash byte has its top bit set, two
// cases a careless conversion gets wrong.
PasswordRecord Sample() {
    PasswordRecord record;
    record.user = "me";
    record.iterations = 600000;
    record.salt = std::string(16, '\x01');
    record.hash = std::string(32, '\xab');
    return record;
}

TEST(PasswordFileTest, WrittenAndReadBack) {
    std::string salt, hash;
    // The expected digits are spelled out here rather than taken from the code under test.
    for (int i = 0; i < 16; ++i) salt += "01";
    for (int i = 0; i < 32; ++i) hash += "ab";
    const std::string text = FormatPasswordFile(Sample());
    EXPECT_EQ(text, "me:pbkdf2-sha256:600000:" + salt + ":" + hash + "\r\n");
    PasswordRecord back;
    std::string why;
    ASSERT_TRUE(ParsePasswordFile(text, back, why)) << why;
    EXPECT_EQ(back.user, "me");
    EXPECT_EQ(back.iterations, 600000u);
    EXPECT_EQ(back.salt, Sample().salt);
    EXPECT_EQ(back.hash, Sample().hash);
    // A line feed alone ends it as well, and a longer salt is taken.
    ASSERT_TRUE(
        ParsePasswordFile("u:pbkdf2-sha256:1:" + salt + salt + ":" + hash + "\n", back, why));
    // 64 digits make 32 bytes: 16 is the least a salt may have, not its fixed size.
    EXPECT_EQ(back.salt.size(), 32u);
}

TEST(PasswordFileTest, DamagedFilesAreRefused) {
    // 32 digits are 16 bytes and 64 are 32, both just valid, so an entry using them unchanged
    // fails for another reason.
    const std::string salt = std::string(32, '0');
    const std::string hash = std::string(64, 'f');
    // The limits are missed narrowly: ten digits of iterations where nine are allowed, and a hash
    // of 31 bytes after substr(2) drops two digits.
    const std::string bad[] = {
        "",
        "\r\n",
        "me",
        ":pbkdf2-sha256:1:" + salt + ":" + hash,
        "me:md5:1:" + salt + ":" + hash,
        "me:pbkdf2-sha256:0:" + salt + ":" + hash,
        "me:pbkdf2-sha256:01:" + salt + ":" + hash,
        "me:pbkdf2-sha256:1x:" + salt + ":" + hash,
        "me:pbkdf2-sha256:1234567890:" + salt + ":" + hash,
        "me:pbkdf2-sha256:1:00:" + hash,
        "me:pbkdf2-sha256:1:" + salt + ":" + hash.substr(2),
        "me:pbkdf2-sha256:1:" + salt + ":" + std::string(64, 'F'),
        "me:pbkdf2-sha256:1:" + salt + ":" + hash + ":extra",
        "me:pbkdf2-sha256:1:" + salt + ":" + hash + "\r\nsecond line\r\n",
    };
    for (const std::string& text : bad) {
        PasswordRecord record;
        std::string why;
        EXPECT_FALSE(ParsePasswordFile(text, record, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

// What an editor leaves around the line: a UTF-8 byte-order mark (Notepad's "UTF-8 with BOM"),
// blanks at either end of the line or of a field, blank lines and other line ends.
TEST(PasswordFileTest, LineAsPeopleWriteIt) {
    const std::string line = FormatPasswordFile(Sample());
    // Drops the CR LF so that each case can put its own ending, or none, after the line.
    const std::string body = line.substr(0, line.size() - 2);
    // The fifth case skips the 8 characters of ":600000:" to keep only salt and hash, then
    // rebuilds the front with blanks around the colons.
    const std::string written[] = {
        "\xEF\xBB\xBF" + line,
        "\xEF\xBB\xBF" + body,
        "  " + body + " \t\r\n",
        "\r\n\n" + body + "\n\n",
        "me : pbkdf2-sha256 : 600000 :" + body.substr(body.find(":600000:") + 8),
        "\xEF\xBB\xBF\t" + body + "\r",
    };
    for (const std::string& text : written) {
        PasswordRecord back;
        std::string why;
        ASSERT_TRUE(ParsePasswordFile(text, back, why)) << text << ": " << why;
        // Fails if a byte-order mark or a blank stays attached to the name.
        EXPECT_EQ(back.user, "me") << text;
        EXPECT_EQ(back.hash, Sample().hash) << text;
    }
}

// Spellings that cannot be read as one line are refused with a reason that names them.
TEST(PasswordFileTest, OtherEncodingsRefusedInOneLine) {
    const std::string line = FormatPasswordFile(Sample());
    // Each ASCII byte followed by NUL is its little-endian UTF-16 form.
    std::string utf16;
    for (char c : line) {
        utf16 += c;
        utf16 += '\0';
    }
    // The third case has no byte-order mark, so only its NUL bytes give it away. The last repeats
    // an identical line, which is still refused as a second one.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {"\xFF\xFE" + utf16, "UTF-16"},
        {"\xFE\xFF" + utf16.substr(0, utf16.size() - 1), "UTF-16"},
        {utf16, "UTF-16"},
        {"\xEF\xBB\xBF", "names no user"},
        {" \r\n \r\n", "names no user"},
        {line + line, "one line"},
    };
    for (const auto& c : cases) {
        PasswordRecord record;
        std::string why;
        EXPECT_FALSE(ParsePasswordFile(c.text, record, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // The gateway sets the reason inside a one-line message.
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

TEST(PasswordFileTest, PasswordsFromRandomBytes) {
    std::string random;
    // Each byte value once, in order: 0 to 15 are all usable and pick the alphabet's first sixteen
    // characters.
    for (int i = 0; i < 256; ++i) random += static_cast<char>(i);
    const std::string password = PasswordFromRandom(random);
    EXPECT_EQ(password.size(), 16u);
    for (char c : password) EXPECT_EQ(std::string("0O1lI").find(c), std::string::npos) << c;
    // Bytes past the fair range are skipped: all of them give nothing.
    EXPECT_EQ(PasswordFromRandom(std::string(64, '\xff')), "");
    // Five usable bytes give five characters, short of 16, so nothing is returned.
    EXPECT_EQ(PasswordFromRandom("short"), "");
}

TEST(PasswordFileTest, ConstantTimeEqual) {
    EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
    // One string is the start of the other, so only the length tells them apart.
    EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
    EXPECT_TRUE(ConstantTimeEqual("", ""));
}

}  // namespace
