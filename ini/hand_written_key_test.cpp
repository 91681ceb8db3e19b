/*
 * Runs ReadHandWrittenKeys on small files written to disk and checks the state and value it gives.
 * The three tables hold lines that read as meant, lines that name a key without one clear value,
 * and lines that name neither key. In the first two, the key that a case leaves out must stay
 * absent.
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
        // The test's own name is part of the path, so tests running side by side do not overwrite
        // each other's file.
        m_path = testing::TempDir() + "tunlet_hand_written_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini";
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    // Reads rootFolder and fixedPlayer of [tunlet] from a file of `bytes`.
    void Read(const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the read. Binary mode keeps CR LF and NUL as given.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << bytes;
        static const char* const kNames[] = {"rootFolder", "fixedPlayer"};
        ReadHandWrittenKeys(m_path.c_str(), "tunlet", kNames, m_keys, 2);
    }

    std::string m_path;
    // In the order of kNames in Read: 0 is rootFolder, 1 is fixedPlayer.
    HandWrittenKey m_keys[2];
};

TEST_F(HandWrittenKeyTest, ReadsWhatAPersonWrites) {
    struct Case {
        const char* what;
        std::string file;
        const char* value;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read(c.file);
        EXPECT_EQ(m_keys[0].state, State::kValue);
        EXPECT_EQ(m_keys[0].value, c.value);
        EXPECT_EQ(m_keys[1].state, State::kAbsent);
    }
}

TEST_F(HandWrittenKeyTest, LinesThatNameTheKeyButCannotBeRead) {
    // The length 27 carries the text past its NUL; without it the string would end at
    // "fixedPlayer=1", which is readable. The last line has 12 + 8192 = 8204 bytes, above the
    // bound of 8192.
    const std::string cases[] = {
        "[tunlet]\r\nfixedPlayer\r\n",
        "[tunlet]\r\nfixedPlayer 1\r\n",
        "[tunlet]\r\nfixedPlayer: 1\r\n",
        "[tunlet]\r\nfixedPlayer=1\r\nfixedPlayer=0\r\n",
        "[tunlet]\r\nfixedPlayer=1\r\nfixedPlayer\r\nfixedPlayer=1\r\n",
        std::string("[tunlet]\r\nfixedPlayer=1\0x\r\n", 27),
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

TEST_F(HandWrittenKeyTest, LinesThatNameNoneOfTheKeys) {
    // "O" and "." continue a name, so those lines name other keys. In the third file the key
    // stands before any section, then in two sections that are not [tunlet].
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
    // A missing file must give the same answer as the empty one above, not kUnreadable.
    std::remove(m_path.c_str());
    static const char* const kNames[] = {"fixedPlayer"};
    // With a single name asked for, index 0 is now fixedPlayer.
    ReadHandWrittenKeys(m_path.c_str(), "tunlet", kNames, m_keys, 1);
    EXPECT_EQ(m_keys[0].state, State::kAbsent);
}

}  // namespace
