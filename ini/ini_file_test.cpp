#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class IniFileTest : public testing::Test {
protected:
    // The path is built from the test's name, so tests running at the same time do not share a
    // file. A parameterized test's name holds a "/", as in "LoadThenSave/crlf_and_lf_lines", which
    // would otherwise be taken for a folder that does not exist.
    void SetUp() override {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        m_path = testing::TempDir() + "tunlet_ini_test_" + name + ".ini";
    }
    // Runs after a failed assertion too. The result of the removal is ignored because some tests
    // write no file.
    void TearDown() override { std::remove(m_path.c_str()); }

    void WriteFile(const std::string& bytes) {
        // Binary mode keeps the CR and LF bytes as given on every platform. The stream closes when
        // the function returns, so a Load that follows sees all the bytes.
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string ReadFile() {
        std::ifstream in(m_path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Loads `bytes` as a file and returns what Save would write of it.
    std::string RoundTrip(const std::string& bytes) {
        WriteFile(bytes);
        // An EXPECT, because the ASSERT macros return without a value and so do not compile in a
        // function that returns a string.
        EXPECT_EQ(m_ini.Load(m_path.c_str()), 0);
        return m_ini.Serialize();
    }

    std::string m_path;
    // Empty at the start of every test, since googletest builds a new fixture object for each one.
    CIniFile m_ini;
};

TEST_F(IniFileTest, MissingFileLoadsNothingAndGetIsNeverNull) {
    EXPECT_EQ(m_ini.Load((m_path + ".missing").c_str()), 1);
    const char* value = m_ini.Get("tunlet", "ppath");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    // The temporary table lives until the end of the full expression, so the returned text is
    // still valid while it is compared.
    EXPECT_STREQ(CIniFile().Get("", ""), "");
}

struct FormatCase {
    // Also becomes the last part of the test's name, so it must be unique in its table and hold
    // only letters, digits and underscores.
    const char* what;
    std::string file;
    std::string saved;  // what Save writes after loading the file
};
// Found by googletest through the argument's type; without it a failure would print the raw bytes
// of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.what;
}

class IniFormat : public IniFileTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(IniFormat, LoadThenSave) {
    const std::string saved = RoundTrip(GetParam().file);
    EXPECT_EQ(saved, GetParam().saved);
    EXPECT_EQ(RoundTrip(saved), saved) << "a saved file reads back to itself";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFormat,
    testing::Values(
        FormatCase{"empty_file_saves_empty", "", ""},
        FormatCase{"crlf_and_lf_lines", "[s]\r\na=1\r\nb=2\n", "[s]\r\na=1\r\nb=2\r\n\r\n"},
        FormatCase{"nothing_trimmed", "[s]\r\nppath = x \r\n", "[s]\r\nppath = x \r\n\r\n"},
        FormatCase{"first_equals_splits", "[s]\na=b=c\n=x\na=\n",
                   "[s]\r\na=b=c\r\n=x\r\na=\r\n\r\n"},
        FormatCase{"only_leading_semicolon_is_comment", "[s]\n;c=1\n#a=1\n ;a=1\nfoo\n\n",
                   "[s]\r\n#a=1\r\n ;a=1\r\n\r\n"},
        FormatCase{"text_after_bracket_ignored", "[a]b=c\nx=1\n", "[a]\r\nx=1\r\n\r\n"},
        FormatCase{"section_without_bracket_keeps_line_feed", "[a\nx=1\n",
                   "[a\r\n]\r\nx=1\r\n\r\n"},
        FormatCase{"empty_section_written_as_brackets", "k=v\n[s]\nx=1\n",
                   "[]\r\nk=v\r\n\r\n[s]\r\nx=1\r\n\r\n"},
        FormatCase{"repeated_key_kept_in_order", "[s]\nk=1\nk=2\n", "[s]\r\nk=1\r\nk=2\r\n\r\n"},
        FormatCase{"sections_grouped_at_first_place", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n",
                   "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n\r\n"},
        FormatCase{"sections_differing_in_case_are_one", "[Ab]\nx=1\n[b]\ny=2\n[aB]\nz=3\n",
                   "[Ab]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n\r\n"},
        FormatCase{"long_line_read_in_pieces",
                   "[s]\n" + std::string(254, 'k') + "=" + std::string(44, 'v') + "\n",
                   "[s]\r\n" + std::string(254, 'k') + "=\r\n\r\n"},
        FormatCase{"second_piece_with_equals_is_an_entry",
                   "[s]\n" + std::string(255, 'k') + "a=" + std::string(42, 'v') + "\n",
                   "[s]\r\na=" + std::string(42, 'v') + "\r\n\r\n"},
        FormatCase{"lone_cr_is_an_ordinary_byte", "[s]\na=1\r2\r\n", "[s]\r\na=1\r2\r\n\r\n"},
        FormatCase{"nul_ends_the_piece", std::string("[s]\na=1\0zz\nb=2\n", 15),
                   "[s]\r\na=1\r\nb=2\r\n\r\n"},
        FormatCase{"shift_jis_bytes_pass_unchanged", "[s]\nf=\x83\x5c\x95\x5c\n",
                   "[s]\r\nf=\x83\x5c\x95\x5c\r\n\r\n"},
        FormatCase{"last_line_without_line_feed", "[s]\na=1", "[s]\r\na=1\r\n\r\n"},
        // The mark counts in the first line's piece: written before this section's line, it
        // would cut "[tu" off as a section of its own.
        FormatCase{"utf8_mark_on_its_own_line_before_a_section_too_long_to_share",
                   "\xEF\xBB\xBF\r\n[" + std::string(251, 'v') + "[tu]\r\nk=v\r\n",
                   "\xEF\xBB\xBF\r\n[" + std::string(251, 'v') + "[tu]\r\nk=v\r\n\r\n"},
        FormatCase{"utf8_mark_shares_the_line_of_a_section_that_fits",
                   "\xEF\xBB\xBF\r\n[" + std::string(249, 'v') + "]\r\nk=v\r\n",
                   "\xEF\xBB\xBF[" + std::string(249, 'v') + "]\r\nk=v\r\n\r\n"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.what); });

TEST_F(IniFileTest, PiecesOfA300ByteLine) {
    // 255 bytes, then the remaining 45 bytes (line feed included) as a line of its own.
    std::string line = std::string(200, 'k') + "=" + std::string(54, 'v') + std::string(10, 'w') +
                       "x=" + std::string(32, 'y') + "\n";
    // Guards the arithmetic of the test: 200 + 1 + 54 = 255 bytes fill the first piece exactly,
    // and 10 + 2 + 32 + 1 = 45 bytes are left for the second.
    ASSERT_EQ(line.size(), 300u);
    WriteFile("[s]\n" + line);
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    // Both pieces hold an "=", so one line yields two entries, both in the section that was
    // current.
    EXPECT_EQ(m_ini.Count(), 2);
    EXPECT_EQ(std::string(m_ini.Get("s", std::string(200, 'k').c_str())), std::string(54, 'v'));
    EXPECT_EQ(std::string(m_ini.Get("s", (std::string(10, 'w') + "x").c_str())),
              std::string(32, 'y'));
}

TEST_F(IniFileTest, OtherLetterCaseFindsAndKeepsStoredCase) {
    WriteFile("[TUNLET]\r\nPPath=x\r\n");
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_STREQ(m_ini.Get("tunlet", "ppath"), "x");
    // Set finds the entry without regard to case and replaces only its value, so the spelling of
    // section and key from the file survives the save.
    EXPECT_EQ(m_ini.Set("tunlet", "ppath", "y"), CIniFile::kStored);
    ASSERT_EQ(m_ini.Save(m_path.c_str()), 0);
    EXPECT_EQ(ReadFile(), "[TUNLET]\r\nPPath=y\r\n\r\n");
}

TEST_F(IniFileTest, KeyWithBlankIsNotTheKeyWithout) {
    WriteFile("[tunlet]\nppath = x\n");
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_STREQ(m_ini.Get("tunlet", "ppath"), "");
    // The blanks around "=" belong to the key and to the value: the key is "ppath " and the value
    // " x".
    EXPECT_STREQ(m_ini.Get("tunlet", "ppath "), " x");
}

TEST_F(IniFileTest, SectionWithoutBracketIsNotFoundByPlainName) {
    WriteFile("[a\nx=1\n");
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_STREQ(m_ini.Get("a", "x"), "");
    // With no "]" to end it, the name runs to the end of the piece and takes the line feed with
    // it.
    EXPECT_STREQ(m_ini.Get("a\n", "x"), "1");
}

TEST_F(IniFileTest, EntriesBeforeAnySectionBelongToTheEmptySection) {
    WriteFile("k=v\n");
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_STREQ(m_ini.Get("", "k"), "v");
}

TEST_F(IniFileTest, RepeatedKeyGetAndSetSeeTheFirst) {
    WriteFile("[s]\nk=1\nk=2\n");
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_STREQ(m_ini.Get("s", "K"), "1");
    EXPECT_EQ(m_ini.Set("s", "k", "3"), CIniFile::kStored);
    // Only the first of the two equal keys changes; the second keeps its value and its place.
    EXPECT_EQ(m_ini.Serialize(), "[s]\r\nk=3\r\nk=2\r\n\r\n");
}

// Builds one section with the keys k0 to k(count - 1), each holding its own number, so a value
// shows which line it was read from.
std::string Lines(int count) {
    std::string file = "[s]\n";
    for (int i = 0; i < count; ++i)
        file += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    return file;
}

TEST_F(IniFileTest, AtMost256KeyLinesAreReadAndSetAppendsTo255Only) {
    WriteFile(Lines(300));
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_EQ(m_ini.Count(), 256);
    EXPECT_STREQ(m_ini.Get("s", "k255"), "255");
    EXPECT_STREQ(m_ini.Get("s", "k256"), "");
    // With 256 entries the table is past the limit for appending, yet replacing the value of k0
    // below still works, as it needs no new entry.
    EXPECT_EQ(m_ini.Set("s", "new", "1"), CIniFile::kTableFull);
    EXPECT_EQ(m_ini.Set("s", "k0", "changed"), CIniFile::kStored);
    EXPECT_STREQ(m_ini.Get("s", "k0"), "changed");
}

TEST_F(IniFileTest, SetAppendsWhileAtMost254Entries) {
    WriteFile(Lines(254));
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    // The 254 loaded entries just allow one append. At 255 the next is refused, so Set stops one
    // entry short of what Load can fill.
    EXPECT_EQ(m_ini.Set("s", "new", "1"), CIniFile::kStored);
    EXPECT_EQ(m_ini.Count(), 255);
    EXPECT_EQ(m_ini.Set("s", "another", "1"), CIniFile::kTableFull);
    EXPECT_EQ(m_ini.Count(), 255);
    EXPECT_STREQ(m_ini.Get("s", "another"), "");
}

// A value Get handed out stays where it is while other entries are appended up to the limit,
// read from a file or set one by one (the program reads a setting, then stores others).
TEST_F(IniFileTest, GetTextStaysValidWhileOtherEntriesAreAdded) {
    CIniFile ini;
    ASSERT_EQ(ini.Set("s", "first", "kept"), CIniFile::kStored);
    const char* first = ini.Get("s", "first");
    // The condition does the work and the body stays empty; the loop ends when the table refuses
    // an entry. k1 to k254 are stored beside "first", which gives the 255 checked below.
    for (int i = 1; ini.Set("s", ("k" + std::to_string(i)).c_str(), "v") == CIniFile::kStored;
         ++i) {
    }
    EXPECT_EQ(ini.Count(), 255);
    EXPECT_STREQ(first, "kept");
    // Compares addresses, not texts: the entry itself must not have moved. Short strings usually
    // keep their characters inside the string object, so moving an entry would leave the old
    // pointer dangling.
    EXPECT_EQ(first, ini.Get("s", "first"));

    WriteFile(Lines(10));
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    const char* loaded = m_ini.Get("s", "k0");
    // A copy of the characters, to compare with what the pointer shows once 245 more entries have
    // joined the 10 loaded ones.
    const std::string before = loaded;
    for (int i = 0; m_ini.Set("t", ("n" + std::to_string(i)).c_str(), "v") == CIniFile::kStored;
         ++i) {
    }
    EXPECT_EQ(m_ini.Count(), 255);
    EXPECT_EQ(std::string(loaded), before);
}

TEST(IniCompareNoCase, FoldsOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"CurrentFOLDER", "currentFolder", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"", "", true},
        {"\xC1", "\xE1", false},  // no byte above 0x7F is folded
        {"[", "{", false},        // 0x5B and 0x7B differ by 0x20 but are no letters
        {"@", "`", false},
        {"\x83Z", "\x83z", true},  // a trail byte in A-Z folds like a letter
    };
    for (const Case& c : cases) {
        // Only zero or non-zero is checked, since the sign of the result carries no promise.
        EXPECT_EQ(CIniFile::CompareNoCase(c.a, c.b) == 0, c.equal) << c.a << " vs " << c.b;
    }
}

struct RefusalCase {
    const char* what;
    std::string section, key, value;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

class IniRefusal : public IniFileTest, public testing::WithParamInterface<RefusalCase> {};

// A text the file cannot carry back is refused and nothing is stored; the file, saved again,
// is unchanged.
TEST_P(IniRefusal, StoresNothing) {
    // Already in the form Save writes, so an unchanged table serializes to these same bytes. Cases
    // that use the key "k" show that the old value survives, the others that no entry was
    // appended.
    WriteFile("[s]\r\nk=old\r\n\r\n");
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    const RefusalCase& c = GetParam();
    EXPECT_EQ(m_ini.Set(c.section.c_str(), c.key.c_str(), c.value.c_str()),
              CIniFile::kUnrepresentable);
    EXPECT_EQ(m_ini.Serialize(), "[s]\r\nk=old\r\n\r\n");
}

// The three cases that are too long miss the 255-byte piece by one: "k=" with 254 bytes, 200 + 1 +
// 55, and 254 bytes between two brackets each make 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRefusal,
    testing::Values(RefusalCase{"lf_in_value", "s", "k", "a\nb"},
                    RefusalCase{"cr_in_value", "s", "k", "a\rb"},
                    RefusalCase{"lf_in_new_key", "s", "n\nx", "1"},
                    RefusalCase{"cr_in_section", "s\r", "n", "1"},
                    RefusalCase{"equals_in_key", "s", "a=b", "1"},
                    RefusalCase{"bracket_in_section", "a]b", "n", "1"},
                    RefusalCase{"key_read_as_comment", "s", ";n", "1"},
                    RefusalCase{"key_read_as_section", "s", "[n", "1"},
                    RefusalCase{"existing_key_line_too_long", "s", "k", std::string(254, 'v')},
                    RefusalCase{"new_key_line_too_long", "s", std::string(200, 'n'),
                                std::string(55, 'v')},
                    RefusalCase{"section_line_too_long", std::string(254, 's'), "n", "1"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

// What Set takes at the limits reads back exactly as it was stored.
TEST_F(IniFileTest, AcceptedTextsAtTheLimitsReadBack) {
    struct Case {
        std::string section, key, value;
    } cases[] = {
        // Lines of exactly one read piece; the line end then reads as an empty line.
        {"s", "k", std::string(253, 'v')},  // key line of 255 bytes
        {std::string(253, 's'), "k", "1"},  // section line of 255 bytes
        {"s", "k", std::string(252, 'v')},  // key line and line feed in one piece
        {"", "k", "v"},                     // the empty section
        {"s", "", "empty key"},             //
        {"s", "k2", ""},                    // an empty value
        {"s", "k3", " =;[]# \x83\x5c"},     // any byte but CR and LF in a value
        {"s", " ;k", "1"},                  // only the first byte makes a comment
    };
    // Each case gets a fresh table for writing and another for reading, so the value found can
    // only have come through the file.
    for (const Case& c : cases) {
        CIniFile ini;
        ASSERT_EQ(ini.Set(c.section.c_str(), c.key.c_str(), c.value.c_str()), CIniFile::kStored)
            << c.key;
        ASSERT_EQ(ini.Save(m_path.c_str()), 0);
        CIniFile back;
        ASSERT_EQ(back.Load(m_path.c_str()), 0);
        EXPECT_EQ(std::string(back.Get(c.section.c_str(), c.key.c_str())), c.value) << c.key;
    }
}

TEST_F(IniFileTest, SaveOfEmptyTableWritesEmptyFile) {
    WriteFile("old");
    // The old content must be gone: saving replaces the file even when there is nothing to write.
    ASSERT_EQ(CIniFile().Save(m_path.c_str()), 0);
    EXPECT_EQ(ReadFile(), "");
}

// A save that cannot write its temporary file fails and leaves the old file whole.
TEST_F(IniFileTest, FailedSaveLeavesOldFileWhole) {
    WriteFile("[s]\r\nk=old\r\n\r\n");
    // Relies on Save naming its temporary file `path` plus ".tmp". If that name changes, this
    // folder blocks nothing and the test must follow.
    const std::string blocker = m_path + ".tmp";
    ASSERT_TRUE(
        std::filesystem::create_directory(blocker));  // the temporary file cannot be created
    CIniFile ini;
    ini.Set("s", "k", "new");
    EXPECT_EQ(ini.Save(m_path.c_str()), 1);
    EXPECT_EQ(ReadFile(), "[s]\r\nk=old\r\n\r\n");
    // TearDown removes only m_path, and a folder left here would make create_directory return
    // false on the next run. The checks above are EXPECTs so that a failure still reaches this
    // line.
    std::filesystem::remove(blocker);
    // Save does not create missing folders; it reports failure.
    EXPECT_EQ(ini.Save((testing::TempDir() + "no/such/folder/tunlet.ini").c_str()), 1);
}

TEST_F(IniFileTest, SavedFileReadsBackEntryForEntry) {
    CIniFile ini;
    ini.Set("tunlet", "currentFolder", "/music/\x83\x5c");
    ini.Set("tunlet", "extension", "*.mp3;*.ogg");
    ini.Set("Other", "x", "1");
    // Differs from the first section only in case, so it is written under "[tunlet]", ahead of
    // "[Other]", although it was set last.
    ini.Set("TUNLET", "popt", "--a --b");
    ASSERT_EQ(ini.Save(m_path.c_str()), 0);
    EXPECT_EQ(ReadFile(),
              "[tunlet]\r\ncurrentFolder=/music/\x83\x5c\r\nextension=*.mp3;*.ogg\r\n"
              "popt=--a --b\r\n\r\n[Other]\r\nx=1\r\n\r\n");
    CIniFile back;
    ASSERT_EQ(back.Load(m_path.c_str()), 0);
    // The two tables may differ in entry order and in the spelling of a section, because grouping
    // happens on writing; their serialized forms must still agree.
    EXPECT_EQ(back.Serialize(), ini.Serialize());
}

}  // namespace

namespace {

// A file that begins with the UTF-8 mark: its texts are the table's code page 932 text (a
// character the code page lacks as its reference), and it is written back as UTF-8.
TEST_F(IniFileTest, Utf8FileWithItsMarkIsReadAndWrittenAsUtf8) {
    const std::string utf8 = u8"\uFEFF[tunlet]\r\ncurrentFolder=/曲/Caf\u00e9\r\n";
    WriteFile(utf8);
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_EQ(m_ini.FileForm(), CIniFile::Form::kUtf8);
    EXPECT_STREQ(m_ini.Get("tunlet", "currentFolder"), "/曲/Caf&#233;");
    EXPECT_EQ(m_ini.BadLine(), 0);
    EXPECT_EQ(m_ini.Set("tunlet", "popt", "--title=&#127925;"), CIniFile::kStored);
    ASSERT_EQ(m_ini.Save(m_path.c_str()), 0);
    EXPECT_EQ(ReadFile(), std::string(u8"\uFEFF[tunlet]\r\ncurrentFolder=/曲/Caf\u00e9\r\n"
                                      u8"popt=--title=\U0001F3B5\r\n\r\n"));
}

// A key line holds at most one read piece of the file's own bytes: in a UTF-8 file a kanji is
// three of them.
TEST_F(IniFileTest, ALineOfAUtf8FileIsBoundInItsOwnBytes) {
    WriteFile("\xEF\xBB\xBF[s]\r\n");
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    std::string kanji;
    for (int n = 0; n < 85; ++n) kanji += "曲";  // 170 bytes here, 255 in UTF-8
    EXPECT_EQ(m_ini.Set("s", "k", kanji.c_str()), CIniFile::kUnrepresentable);
    kanji.resize(kanji.size() - 2);
    EXPECT_EQ(m_ini.Set("s", "k", kanji.c_str()), CIniFile::kStored);
    // A section line may come first, after the file's mark.
    std::string section;
    for (int n = 0; n < 84; ++n) section += "曲";  // "[" 252 bytes "]" and the mark: 257
    EXPECT_EQ(m_ini.Set(section.c_str(), "k", "v"), CIniFile::kUnrepresentable);
    section.resize(section.size() - 2);
    EXPECT_EQ(m_ini.Set(section.c_str(), "k", "v"), CIniFile::kStored);
    // Bytes that are no character cannot be written as UTF-8.
    EXPECT_EQ(m_ini.Set("s", "bad", "a\x81"), CIniFile::kUnrepresentable);
    // U+7E8A is both 0xED40 and 0xFA5C: from UTF-8 it reads back as one of them only.
    EXPECT_NE(m_ini.Set("s", "twice", "\xED\x40") == CIniFile::kStored,
              m_ini.Set("s", "twice", "\xFA\x5C") == CIniFile::kStored);
    ASSERT_EQ(m_ini.Save(m_path.c_str()), 0);
    ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
    EXPECT_EQ(std::string(m_ini.Get("s", "k")), kanji);
    EXPECT_STREQ(m_ini.Get(section.c_str(), "k"), "v");
}

TEST_F(IniFileTest, CrLineEndsAreLineEndsInAFileWithoutLf) {
    EXPECT_EQ(RoundTrip("[s]\ra=1\rb=2"), "[s]\r\na=1\r\nb=2\r\n\r\n");
    EXPECT_EQ(m_ini.FileForm(), CIniFile::Form::kShiftJis);
}

// UTF-16 (any mark, or appended: NUL bytes) cannot be told: nothing is written over it.
TEST_F(IniFileTest, FilesWithNulBytesOrAUtf16MarkAreNeverReplaced) {
    const std::string files[] = {
        std::string("\xFF\xFE[\0s\0]\0", 8),
        std::string("\xFE\xFF\0[\0s\0]", 8),
        std::string("[s]\r\na=1\r\nb\0=\0"
                    "2\0",
                    15),
    };
    for (const std::string& file : files) {
        WriteFile(file);
        ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
        EXPECT_EQ(m_ini.FileForm(), CIniFile::Form::kUnreadable);
        EXPECT_EQ(m_ini.Set("s", "k", "v"), CIniFile::kStored);
        EXPECT_EQ(m_ini.Save(m_path.c_str()), 1);
        EXPECT_EQ(ReadFile(), file);
    }
}

TEST_F(IniFileTest, TheFirstLineThatIsNoTextOfTheFileIsKnown) {
    const struct {
        std::string file;
        int line;
    } cases[] = {
        {"[s]\r\na=曲\r\n", 0},
        {"[s]\r\na=\x81\r\nb=\xFD\r\n", 2},  // a lead byte alone; the first one counts
        {"[s]\r\n;\x81\r\n", 2},             // comments too
        {"\xEF\xBB\xBF[s]\r\na=ok\r\nb=\xFF\r\n", 3},
        {"\xEF\xBB\xBF[s]\r\na=\x83\x8B\r\n", 2},  // Shift_JIS in a UTF-8 file
        {"[s]\ra=1\r\x82\r", 3},
    };
    for (const auto& c : cases) {
        WriteFile(c.file);
        ASSERT_EQ(m_ini.Load(m_path.c_str()), 0);
        EXPECT_EQ(m_ini.BadLine(), c.line) << c.file;
    }
}

}  // namespace
