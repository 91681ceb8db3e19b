#include "app/control_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "html/html_out.h"
#include "os/dir_enum.h"
#include "os/full_path.h"

namespace {

struct SeparatorCase {
    const char* path;
    const char* windows;  // after the Windows rule
    const char* posix;    // after the POSIX rule
};

// "ソ" is 0x83 0x5C and "表" 0x95 0x5C in code page 932 (these literals are emitted so).
const SeparatorCase kSeparatorCases[] = {
    {"", "", ""},
    {"c:\\", "c:\\", "c:\\/"},
    {"c:", "c:", "c:/"},
    {"c:\\music", "c:\\music\\", "c:\\music/"},
    {"/", "/\\", "/"},
    {"/music", "/music\\", "/music/"},
    {"/music/", "/music/\\", "/music/"},
    {"a:b", "a:b\\", "a:b/"},
    {"ソ", "ソ\\", "ソ/"},
    {"c:\\曲\\表", "c:\\曲\\表\\", "c:\\曲\\表/"},
    {"c:\\表\\", "c:\\表\\", "c:\\表\\/"},
    {"表:", "表:", "表:/"},
    // A double-byte character whose trail byte is ":" (0x81 0x3A) is no drive colon.
    {"x\x81:", "x\x81:\\", "x\x81:/"},
    // A lead byte with nothing after it stands as a character of its own.
    {"x\x83", "x\x83\\", "x\x83/"},
    // Half-width katakana (0xA1-0xDF) are single bytes: the 0x5C after one is a backslash.
    {"\xB1\\", "\xB1\\", "\xB1\\/"},
};

TEST(AppendSeparatorTest, WindowsRuleLooksAtTheLastCharacter) {
    for (const SeparatorCase& c : kSeparatorCases) {
        std::string path = c.path;
        EXPECT_EQ(&AppendSeparatorWindows(path), &path);
        EXPECT_EQ(path, c.windows) << "path: " << c.path;
    }
}

TEST(AppendSeparatorTest, PosixRuleLooksAtTheLastByte) {
    for (const SeparatorCase& c : kSeparatorCases) {
        std::string path = c.path;
        EXPECT_EQ(&AppendSeparatorPosix(path), &path);
        EXPECT_EQ(path, c.posix) << "path: " << c.path;
    }
}

TEST(AppendSeparatorTest, AppliesTheRuleOfTheBuild) {
    for (const SeparatorCase& c : kSeparatorCases) {
        std::string path = c.path;
        AppendSeparator(path);
#ifdef _WIN32
        EXPECT_EQ(path, c.windows) << "path: " << c.path;
#else
        EXPECT_EQ(path, c.posix) << "path: " << c.path;
#endif
    }
}

void* NoMemory(void*, std::size_t) {
    return nullptr;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char kSeparator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// A fresh folder under the system's temporary folder, removed again at the end.
class TempFolder {
public:
    TempFolder() {
        std::string base = std::filesystem::temp_directory_path().string();
        if (!base.empty() && base.back() == kSeparator)
            base.pop_back();
        // Tests run as processes side by side: each draws its names from the system's random
        // source (an unseeded rand() gives every process the same ones), and a name another
        // process holds, or has just removed, is passed over rather than thrown about.
        std::random_device random;
        for (int i = 0; i < 1000 && m_path.empty(); ++i) {
            std::string candidate = base + kSeparator + "tunlet-page-test-" +
                                    std::to_string(random()) + "-" + std::to_string(i);
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void Touch(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

TEST(ShowPageDeathTest, BodyThatCannotGrowGivesTheErrorPageAlone) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    Touch(folder.path() + kSeparator + "a.mp3");
    // Where death tests run the whole test again in a new process (Windows), that process makes
    // a folder of its own; the response goes to a name both processes know, in this build's
    // test folder.
    const std::string out = "ShowPageDeathTest-response";
    std::remove(out.c_str());
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "wb", stdout))
                std::_Exit(3);
            g_html.Setup("tunlet", nullptr, nullptr);
            g_html.AddContentType();
            g_work.currentFolder = folder.path();
            CHtmlOut::s_realloc = NoMemory;
            ShowPage();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(1), "");
    // The error page alone, every line end CR LF; no header line or part of the page before it.
    EXPECT_EQ(ReadAll(out),
              "Content-type: text/html\r\n\r\n<HEAD>\r\n<TITLE>tunlet・エラーメッセージ</TITLE>\r\n"
              "</HEAD>\r\n<BODY >\r\n<HR>\r\nCHtmlOut error message: メモリが足りません。<BR>\r\n"
              "<HR>\r\n</BODY>\r\n</HTML>\r\n");
    std::remove(out.c_str());
}

// The file entries that one enumeration per piece yields, the reference for the listing, which
// reads the folder only once for the pieces without a folder part.
std::string ListingOnePerPiece(const std::string& folder, const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        std::string path = folder;
        AppendSeparator(path);
        path += piece;
        DirEnum dir;
        DirEntry entry;
        if (!dir.Open(path, entry))
            continue;
        do {
            if (!entry.isDirectory)
                out += "<OPTION value=\"M:" + entry.name + "\">" + entry.name + "</OPTION>\n";
        } while (dir.Next(entry));
    }
    return out;
}

std::string FolderEntries(const std::string& folder) {
    std::string path = folder;
    AppendSeparator(path);
    path += "*.*";
    std::string out;
    DirEnum dir;
    DirEntry entry;
    if (!dir.Open(path, entry))
        return out;
    do {
        if (entry.isDirectory && entry.name != ".")
            out += "<OPTION value=\"F:" + entry.name + "\">[" + entry.name + "]</OPTION>\n";
    } while (dir.Next(entry));
    return out;
}

TEST(FolderListingTest, EqualsOneEnumerationPerPiece) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string root = folder.path() + kSeparator;
    for (const char* name : {"a.mp3", "B.MP3", "c.mpg", "d.m3u", "e.txt", "noext", "f.mp3.txt",
                             ".hidden.mp3", "g h.mp3", " lead.mp3", "x.mp"})
        Touch(root + name);
    std::filesystem::create_directory(root + "sub");
    std::filesystem::create_directory(root + "dir.mp3");
    Touch(root + "sub" + kSeparator + "s.mp3");
    Touch(root + "sub" + kSeparator + "t.txt");

    const std::vector<std::vector<std::string>> cases = {
        {"*.mp?", "*.m3u"},
        {"*.MP3", "?.mp3", "*.mp3"},
        {"*", "*.*", ".*"},
        {" *.mp3", "*.mp3 ", "* *"},
        {"a*", "*a*", "?", "??????"},
        {std::string("sub") + kSeparator + "*.mp3", "*.mp3", std::string("sub") + kSeparator + "*"},
        {"nomatch", "*.mp3.*", "*.txt"},
        // More pieces than the listing has match bits for: the files that only the last
        // ones list are kept and matched as they are listed.
        {"no1", "no2", "no3", "no4", "no5", "no6", "*.txt", "no8", "*.mp3", "noext", "?.*",
         "*.txt"},
    };
    for (const auto& pieces : cases) {
        std::string patterns;
        for (const std::string& piece : pieces) patterns += piece + ";";
        std::string listed;
        AppendFolderListing(listed, folder.path(), patterns);
        EXPECT_EQ(listed, FolderEntries(folder.path()) + ListingOnePerPiece(folder.path(), pieces))
            << "patterns: " << patterns;
    }
}

TEST(FolderListingTest, EnumerationPathThatDoesNotFitIsSkipped) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // A folder whose path is so long that "*.mp3" just fits after its separator.
    const std::size_t target = kMaxPathBytes - 6;
    std::string deep = folder.path();
    if (deep.size() + 2 > target)
        GTEST_SKIP() << "the temporary folder's path is too long";
    while (target - deep.size() > 201) deep += kSeparator + std::string(150, 'd');
    deep += kSeparator + std::string(target - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), target);
    std::error_code error;
    std::filesystem::create_directories(deep, error);
    if (error)
        GTEST_SKIP() << "the file system takes no folder this deep: " << error.message();
    std::ofstream probe(deep + kSeparator + "a.mp3", std::ios::binary);
    if (!probe)
        GTEST_SKIP() << "the file system takes no file this deep";
    probe << "x";
    probe.close();

    std::string listed;
    // "*.mp3" fits exactly; "*.mp3*" would need one byte more and is left out, not cut.
    AppendFolderListing(listed, deep, "*.mp3;*.mp3*;*.mp3");
    const std::string entry = "<OPTION value=\"M:a.mp3\">a.mp3</OPTION>\n";
    EXPECT_EQ(listed, FolderEntries(deep) + entry + entry);
}

std::string g_spilled;
std::size_t g_spills = 0;

void Collect(std::string& text) {
    EXPECT_GE(text.size(), kListingSpillBytes);
    g_spilled += text;
    text.clear();
    ++g_spills;
}

TEST(FolderListingTest, SpilledPiecesAddUpToTheWholeListing) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string root = folder.path() + kSeparator;
    for (int i = 0; i < 3000; ++i) Touch(root + "track number " + std::to_string(i) + ".mp3");
    std::string whole;
    AppendFolderListing(whole, folder.path(), "*.mp3;*3.*");
    ASSERT_GT(whole.size(), 3 * kListingSpillBytes);

    g_spilled.clear();
    g_spills = 0;
    std::string rest = "head";
    AppendFolderListing(rest, folder.path(), "*.mp3;*3.*", Collect);
    EXPECT_GE(g_spills, 3u);
    EXPECT_LT(rest.size(), kListingSpillBytes);
    EXPECT_EQ(g_spilled + rest, "head" + whole);
}

}  // namespace
