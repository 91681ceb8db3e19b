/*
 * Writes small settings files byte by byte, has ReadHandWrittenKeys read them and checks the state
 * and value of each key. Each test sends a table of files through the fixture's Read, which leaves
 * its results in m_keys: index 0 is rootFolder, index 1 fixedPlayer. The tests divide the
 * outcomes: a value, one unreadable key, a whole file that is no text, and no key at all. The
 * reader resets its results on each call, so the cases of a table do not affect one another.
 */
#include "ini/hand_written_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using State = HandWrittenKey::State;

class HandWrittenKeyTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the file name, so tests run at the same time in separate
        // processes do not write to the same file.
        m_path = testing::TempDir() + "tunlet_hand_written_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
    }
    // The result of remove is ignored: the last test has already deleted its file by then.
    void TearDown() override { std::remove(m_path.c_str()); }

    // Reads rootFolder and fixedPlayer of [tunlet] from a file of `bytes`.
    void Read(const std::string& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before the reader opens it. Binary mode keeps CR, LF and NUL as given, and trunc drops
        // the case before.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << bytes;
        static const char* const kNames[] = {"rootFolder", "fixedPlayer"};
        ReadHandWrittenKeys(m_path.c_str(), "tunlet", kNames, m_keys, 2);
    }

    std::string m_path;
    HandWrittenKey m_keys[2];
};

TEST_F(HandWrittenKeyTest, ReadsWhatAPersonWrites) {
    struct Case {
        const char* what;
        std::string file;
        const char* value;
    };
    // The second case shows what trimming leaves: the blanks around the key, the "=" and the value
    // go, but the one inside "/m y" stays. In the last, the é has no place in code page 932 and is
    // expected as "&#233;".
    const Case cases[] = {
        {"plain", "[tunlet]\r\nrootFolder=/m\r\n", "/m"},
        {"blanks around", "[tunlet]\n  rootFolder \t=  /m y \t\r\n", "/m y"},
        {"a byte-order mark", "\xEF\xBB\xBF[tunlet]\r\nrootFolder=/m\r\n", "/m"},
        {"blanks in the brackets", "[ Tunlet ]\r\nROOTFOLDER=/m\r\n", "/m"},
        {"no closing bracket", " [tunlet\r\nrootFolder=/m", "/m"},
        {"an empty value", "[tunlet]\r\nrootFolder = \r\n", ""},
        {"further = in the value", "[tunlet]\r\nrootFolder=/a=b\r\n", "/a=b"},
        {"the same value twice", "[tunlet]\r\nrootFolder=/m\r\n[x]\r\n[tunlet]\r\nrootFolder = /m",
         "/m"},
        {"CR line ends", "[other]\rx=1\r[tunlet]\rrootFolder=/m\r", "/m"},
        {"CR line ends, the last one missing", "[tunlet]\rrootFolder = /m", "/m"},
        {"a stray CR ends a line too", "[tunlet]\n; note\rrootFolder=/m\n", "/m"},
        {"Shift_JIS", "[tunlet]\r\nrootFolder=/曲\r\n", "/曲"},
        {"UTF-8 with its mark, as code page 932 text",
         "\xEF\xBB\xBF[tunlet]\nrootFolder=/" + std::string(u8"曲/Caf\u00e9") + "\n",
         "/曲/Caf&#233;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read(c.file);
        EXPECT_EQ(m_keys[0].state, State::kValue);
        EXPECT_EQ(m_keys[0].value, c.value);
        // A line that names one key must leave the other untouched.
        EXPECT_EQ(m_keys[1].state, State::kAbsent);
    }
}

TEST_F(HandWrittenKeyTest, LinesThatNameTheKeyButCannotBeRead) {
    // The fifth case shows that unreadable is final: the good line after the bad one does not
    // bring the value back. In the last, the key and "=" take 12 bytes, so the line has 8204,
    // above the bound of 8192.
    const std::string cases[] = {
        "[tunlet]\r\nfixedPlayer\r\n",
        "[tunlet]\r\nfixedPlayer 1\r\n",
        "[tunlet]\r\nfixedPlayer: 1\r\n",
        "[tunlet]\r\nfixedPlayer=1\r\nfixedPlayer=0\r\n",
        "[tunlet]\r\nfixedPlayer=1\r\nfixedPlayer\r\nfixedPlayer=1\r\n",
        "[tunlet]\r\nfixedPlayer=\x81\r\n",               // a lead byte without its trail
        "\xEF\xBB\xBF[tunlet]\r\nfixedPlayer=1\xFF\r\n",  // a UTF-8 file with a byte that is not
        "[tunlet]\r\nfixedPlayer=" + std::string(kMaxHandWrittenLine, '1') + "\r\n",
    };
    for (const std::string& file : cases) {
        SCOPED_TRACE(file.substr(0, 60));
        Read(file);
        EXPECT_EQ(m_keys[1].state, State::kUnreadable);
        EXPECT_EQ(m_keys[1].value, "");
        EXPECT_EQ(m_keys[0].state, State::kAbsent);
    }
}

// UTF-16 (with or without its mark, whole or appended to a code page 932 file, as editors and
// shells write it) and any NUL byte: what the file names cannot be told, so both keys are
// unreadable and their protections stay on.
TEST_F(HandWrittenKeyTest, FilesThatAreNoTextHideEveryKey) {
    // Widens ASCII text only: "A" becomes 41 00 when `little` is set and 00 41 otherwise.
    const auto utf16 = [](const std::string& ascii, bool little) {
        std::string out;
        for (char c : ascii) {
            out += little ? c : '\0';
            out += little ? '\0' : c;
        }
        return out;
    };
    const std::string keys = "[tunlet]\r\nrootFolder=/m\r\nfixedPlayer=1\r\n";
    // The mark alone holds no NUL, so only the check of the first two bytes can catch it; the
    // files without a mark are caught by their NULs. The strings with a NUL inside are given a
    // length, as they would otherwise end at it.
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"UTF-16LE with its mark", "\xFF\xFE" + utf16(keys, true)},
        {"UTF-16LE without", utf16(keys, true)},
        {"UTF-16BE with its mark", "\xFE\xFF" + utf16(keys, false)},
        {"UTF-16LE appended to a code page 932 file",
         "[tunlet]\r\npopt=\r\n" + utf16("rootFolder=/m\r\n", true)},
        {"the mark alone", "\xFF\xFE"},
        {"a NUL in a comment", std::string("[tunlet]\r\n;\0\r\nrootFolder=/m\r\n", 30)},
        {"a NUL in a value", std::string("[tunlet]\r\nfixedPlayer=1\0x\r\n", 27)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read(c.file);
        EXPECT_EQ(m_keys[0].state, State::kUnreadable);
        EXPECT_EQ(m_keys[1].state, State::kUnreadable);
        EXPECT_EQ(m_keys[0].value, "");
    }
}

TEST_F(HandWrittenKeyTest, LinesThatNameNoneOfTheKeys) {
    // A longer name, a comment sign before the key, and a key outside the section each name
    // nothing. "[tunlet-old]" is no match because section names are compared whole.
    const std::string cases[] = {
        "[tunlet]\r\nfixedPlayerOld=1\r\nfixedPlayer.bak=1\r\nfixed_Player=1\r\n",
        "[tunlet]\r\n#fixedPlayer=1\r\n;fixedPlayer=1\r\n",
        "fixedPlayer=1\r\n[tunlet-old]\r\nfixedPlayer=1\r\n[other]\r\nfixedPlayer\r\n",
        "",
    };
    for (const std::string& file : cases) {
        SCOPED_TRACE(file);
        Read(file);
        EXPECT_EQ(m_keys[1].state, State::kAbsent);
    }
    // With the file gone the key is absent, not unreadable; that state is for a file that is there
    // but cannot be opened.
    std::remove(m_path.c_str());
    static const char* const kNames[] = {"fixedPlayer"};
    // Only one name is passed, so here m_keys[0] stands for fixedPlayer.
    ReadHandWrittenKeys(m_path.c_str(), "tunlet", kNames, m_keys, 1);
    EXPECT_EQ(m_keys[0].state, State::kAbsent);
}

}  // namespace
