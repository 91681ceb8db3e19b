#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/dir_enum.h"
#include "tests/unit/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using test_support::TempFolder;

void MakeFile(const std::string& path) {
    std::ofstream(path).put('x');
}

using Listing = std::vector<std::pair<char, std::string>>;  // ('D' or 'F', name) in order

// Everything the enumeration yields for `path`, or {"fail"} when it does not start.
Listing Enumerate(const std::string& path) {
    DirEnum e;
    DirEntry entry;
    Listing out;
    if (!e.Open(path, entry))
        return {{'!', "fail"}};
    do {
        out.emplace_back(entry.isDirectory ? 'D' : 'F', entry.name);
    } while (e.Next(entry));
    return out;
}

std::set<std::pair<char, std::string>> AsSet(const Listing& l) {
    return {l.begin(), l.end()};
}

// On disk (UTF-8, created with u8 names) and as the program sees them (code page 932).
class DirEnumFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new TempFolder;
        const std::string& d = s_folder->path();
        ASSERT_FALSE(d.empty());
        for (const char* f : {"a b.mp3", ".hidden.mp3", "noext", "UPPER.MP3", "lower.mp3",
                              "MiXeD.Mp3", u8"曲名.mp3", u8"表.mp3", "bad\xff.mp3", "quote\".mp3",
                              "amp&.mp3", "lt<.mp3", "x.mpeg", "list.m3u", "_under.mp3"}) {
            MakeFile(d + "/" + f);
        }
        for (const char* sub : {"sub.mp3", "plain", u8"日本語"})
            fs::create_directory(d + "/" + sub);
        MakeFile(d + u8"/日本語/inner.mp3");
        fs::create_directory_symlink("plain", d + "/linkdir");
        fs::create_symlink("lower.mp3", d + "/link.mp3");
        fs::create_symlink("nowhere", d + "/broken.mp3");
    }
    static void TearDownTestSuite() {
        delete s_folder;
        s_folder = nullptr;
    }
    static std::string Dir() { return s_folder->path(); }

    static TempFolder* s_folder;
};

TempFolder* DirEnumFixture::s_folder = nullptr;

// Every name of the fixture's top folder, in the order the enumeration gives them. Narrow
// literals are code page 932: "曲名.mp3" is how the UTF-8 name on disk appears.
const Listing kEverything = {
    {'D', "."},           {'D', ".."},         {'F', ".hidden.mp3"},
    {'F', "a b.mp3"},     {'F', "amp&.mp3"},   {'F', "bad&#63487;.mp3"},
    {'F', "broken.mp3"},  {'F', "link.mp3"},   {'D', "linkdir"},
    {'F', "list.m3u"},    {'F', "lower.mp3"},  {'F', "lt<.mp3"},
    {'F', "MiXeD.Mp3"},   {'F', "noext"},      {'D', "plain"},
    {'F', "quote\".mp3"}, {'D', "sub.mp3"},    {'F', "UPPER.MP3"},
    {'F', "x.mpeg"},      {'F', "_under.mp3"}, {'F', "曲名.mp3"},
    {'D', "日本語"},      {'F', "表.mp3"},
};

TEST_F(DirEnumFixture, EveryNameInCaseBlindOrderWithDotsFirst) {
    EXPECT_EQ(Enumerate(Dir() + "/*.*"), kEverything);
    EXPECT_EQ(Enumerate(Dir() + "/*"), kEverything);
}

TEST_F(DirEnumFixture, LinksAreToldWhateverTheyLeadTo) {
    std::set<std::string> links;
    DirEnum e;
    DirEntry entry;
    ASSERT_TRUE(e.Open(Dir() + "/*", entry));
    do {
        if (entry.isLink)
            links.insert(entry.name);
    } while (e.Next(entry));
    EXPECT_EQ(links, (std::set<std::string>{"broken.mp3", "link.mp3", "linkdir"}));
}

struct PatternCase {
    const char* pattern;
    Listing expected;  // as a set
};

TEST_F(DirEnumFixture, PatternsSelectTheirEntries) {
    const Listing mp3 = {
        {'F', ".hidden.mp3"}, {'F', "a b.mp3"},     {'F', "amp&.mp3"},  {'F', "bad&#63487;.mp3"},
        {'F', "broken.mp3"},  {'F', "link.mp3"},    {'F', "lower.mp3"}, {'F', "lt<.mp3"},
        {'F', "MiXeD.Mp3"},   {'F', "quote\".mp3"}, {'D', "sub.mp3"},   {'F', "UPPER.MP3"},
        {'F', "_under.mp3"},  {'F', "曲名.mp3"},    {'F', "表.mp3"},
    };
    const PatternCase cases[] = {
        {"*.mp3", mp3},
        {"*.MP3", mp3},
        {"*.mP?", mp3},
        {"?.mp3", {{'F', "表.mp3"}}},
        {"??.mp3", {{'F', "曲名.mp3"}}},
        {"noext", {{'F', "noext"}}},
        {"NOEXT", {{'F', "noext"}}},
        {".*", {{'D', "."}, {'D', ".."}, {'F', ".hidden.mp3"}}},
        {"*.m3u", {{'F', "list.m3u"}}},
        {"*.mpeg", {{'F', "x.mpeg"}}},
        {"link*", {{'F', "link.mp3"}, {'D', "linkdir"}}},
        {"曲*", {{'F', "曲名.mp3"}}},
        {"日本語", {{'D', "日本語"}}},
        {"* *", {{'F', "a b.mp3"}}},
        // A name's stray byte is its stand-in's reference in the text the pattern matches.
        {"*&*", {{'F', "amp&.mp3"}, {'F', "bad&#63487;.mp3"}}},
        {"*<*", {{'F', "lt<.mp3"}}},
        {"*\"*", {{'F', "quote\".mp3"}}},
        {"bad&#63487;.mp3", {{'F', "bad&#63487;.mp3"}}},
        {"*.zzz", {{'!', "fail"}}},
        {"a", {{'!', "fail"}}},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(AsSet(Enumerate(Dir() + "/" + c.pattern)), AsSet(c.expected)) << c.pattern;
    }
}

TEST_F(DirEnumFixture, FolderPartsOfEveryKind) {
    const Listing inner = {{'D', "."}, {'D', ".."}, {'F', "inner.mp3"}};
    EXPECT_EQ(Enumerate(Dir() + "/日本語/*.*"), inner);
    EXPECT_EQ(Enumerate(Dir() + "//日本語//*.*"), inner);
    EXPECT_EQ(Enumerate(Dir() + "/plain/../日本語/*.mp3"), Listing({{'F', "inner.mp3"}}));
    EXPECT_EQ(Enumerate(Dir() + "/linkdir/*"), Listing({{'D', "."}, {'D', ".."}}));

    // Relative folder parts and none at all start from the current directory.
    Listing relative, here, dotted;
    {
        const test_support::CurrentFolder inDir(Dir());
        ASSERT_TRUE(inDir.ok());
        relative = Enumerate("日本語/*.mp3");
        here = Enumerate("*.m3u");
        dotted = Enumerate("./*.m3u");
    }
    EXPECT_EQ(relative, Listing({{'F', "inner.mp3"}}));
    EXPECT_EQ(here, Listing({{'F', "list.m3u"}}));
    EXPECT_EQ(dotted, Listing({{'F', "list.m3u"}}));

    // The root folder: its first entries are "." and "..", and the folder the fixture lives
    // under is among its sub-folders.
    std::string top = *++fs::canonical(Dir()).begin();
    Listing root = Enumerate("/*");
    ASSERT_GE(root.size(), 3u);
    EXPECT_EQ(root[0], Listing::value_type('D', "."));
    EXPECT_EQ(root[1], Listing::value_type('D', ".."));
    EXPECT_EQ(AsSet(root).count({'D', top}), 1u) << top;
}

TEST_F(DirEnumFixture, CannotStart) {
    const Listing fail = {{'!', "fail"}};
    for (const std::string& path : {
             Dir() + "/missing/*.*",   // no such folder
             Dir() + "/noext/*",       // a file, not a folder
             Dir() + "/broken.mp3/*",  // a broken link
             Dir() + "/",              // no pattern
             Dir() + "/*.mp3" + std::string(1, '\0'), std::string(),
             Dir() + "/\x81/*",  // a lone lead byte names no folder here
         }) {
        EXPECT_EQ(Enumerate(path), fail) << path;
    }
}

// An unreadable folder does not start. Root reads every folder, so the check runs as an
// ordinary user in a child process.
TEST_F(DirEnumFixture, UnreadableFolderCannotStart) {
    TempFolder top;
    ASSERT_FALSE(top.path().empty());
    std::string locked = top.path() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
    MakeFile(locked + "/a.mp3");
    ASSERT_EQ(chmod(locked.c_str(), 0311), 0);  // searchable, not readable
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        DirEntry entry;
        DirEnum e;
        _exit(e.Open(locked + "/*.*", entry) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the locked folder was listed; 2: no ordinary user";
}

// A filter that keeps the folders but "plain" (tag 1) and the files with an "m" in their
// name (tag: the name's length), and counts what it is asked.
struct CountingFilter {
    int calls = 0;
    static bool Keep(void* context, const char* name, std::size_t length, bool isDirectory,
                     std::uint8_t& tag) {
        CountingFilter& self = *static_cast<CountingFilter*>(context);
        ++self.calls;
        EXPECT_EQ(tag, 0);
        const std::string text(name, length);
        if (isDirectory) {
            tag = 1;
            return text != "plain";
        }
        tag = static_cast<std::uint8_t>(length);
        return text.find('m') != std::string::npos;
    }
};

TEST_F(DirEnumFixture, FilterChoosesTheEntriesAndTagsThem) {
    struct Case {
        const char* pattern;
        std::size_t matching;  // the entries the pattern matches, each asked once
    };
    for (const Case& c : {Case{"*.*", kEverything.size()}, Case{"*.mp3", 15}}) {
        CountingFilter counter;
        const DirFilter filter = {CountingFilter::Keep, &counter};
        std::vector<std::pair<Listing::value_type, int>> expected, got;
        for (const auto& e : Enumerate(Dir() + "/" + c.pattern)) {
            if (e.first == 'D' ? e.second != "plain" : e.second.find('m') != std::string::npos)
                expected.push_back({e, e.first == 'D' ? 1 : static_cast<int>(e.second.size())});
        }
        DirEnum dir;
        DirEntry entry;
        ASSERT_TRUE(dir.Open(Dir() + "/" + c.pattern, entry, &filter));
        do {
            got.push_back({{entry.isDirectory ? 'D' : 'F', entry.name}, entry.tag});
        } while (dir.Next(entry));
        EXPECT_EQ(got, expected) << c.pattern;  // the same order as without the filter
        EXPECT_EQ(counter.calls, static_cast<int>(c.matching)) << c.pattern;
    }

    // A filter that keeps nothing leaves nothing to yield; an entry without one has no tag.
    const DirFilter none = {
        [](void*, const char*, std::size_t, bool, std::uint8_t&) { return false; }, nullptr};
    DirEnum dir;
    DirEntry entry;
    EXPECT_FALSE(dir.Open(Dir() + "/*.*", entry, &none));
    EXPECT_FALSE(dir.Next(entry));
    entry.tag = 7;
    ASSERT_TRUE(dir.Open(Dir() + "/*.m3u", entry));
    EXPECT_EQ(entry.tag, 0);
}

// The order against a plain model of it: ASCII letters upper-cased, other bytes and both bytes
// of a double-byte character as they are, ties by the bytes. The names mix the characters on
// both sides of each letter range ("@" "[" "`" "{") in lengths around the comparison's
// eight-byte steps, and double-byte characters whose trail byte is an ASCII letter, which must
// not be folded (ヂ is 0x83 0x61, ダ 0x83 0x5F: folding the "a" would put ヂ first); many
// share a long head.
TEST(DirEnumOrder, MatchesTheModelOfTheOrder) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    struct Name {
        std::string disk;     // UTF-8
        std::string program;  // code page 932
    };
    std::vector<Name> names = {{u8"ヂ", "ヂ"},
                               {u8"ダ", "ダ"},
                               {u8"ア", "ア"},
                               {u8"aヂ", "aヂ"},
                               {u8"Aダ", "Aダ"},
                               {u8"表z", "表z"},
                               {u8"表Z", "表Z"},
                               {u8"表_", "表_"},
                               {u8"ソ", "ソ"},
                               {u8"xxxxxxxヂ", "xxxxxxxヂ"},
                               {u8"XXXXXXXダ", "XXXXXXXダ"}};
    const char kAlphabet[] = "@AZ[_`az{~ 09.";
    unsigned seed = 12345;
    std::set<std::string> taken;
    for (int i = 0; i < 300; ++i) {
        std::string name;
        const int length = 1 + i % 19;
        for (int k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            name += kAlphabet[(seed >> 16) % (sizeof kAlphabet - 1)];
        }
        // Every third name shares a long head, in letters of either case, with others, so that
        // the order rests on what comes after the comparison's first steps.
        if (i % 3 == 0)
            name = std::string(i % 2 ? "LongCommonHead" : "longcommonHEAD") + name;
        if (name == "." || name == ".." || !taken.insert(name).second)
            continue;
        names.push_back({name, name});
    }
    for (const Name& n : names) MakeFile(folder.path() + "/" + n.disk);

    auto key = [](const std::string& s) {
        std::string k = s;
        for (std::size_t i = 0; i < k.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(k[i]);
            if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < k.size())
                ++i;
            else if (c >= 'a' && c <= 'z')
                k[i] = static_cast<char>(c - 'a' + 'A');
        }
        return k;
    };
    std::vector<std::string> expected;
    for (const Name& n : names) expected.push_back(n.program);
    std::sort(expected.begin(), expected.end(), [&key](const std::string& a, const std::string& b) {
        return std::make_pair(key(a), a) < std::make_pair(key(b), b);
    });
    std::vector<std::string> got;
    for (const auto& e : Enumerate(folder.path() + "/*.*")) {
        if (e.second != "." && e.second != "..")
            got.push_back(e.second);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(DirEnumFixture, NextCloseAndReopen) {
    DirEnum e;
    DirEntry entry;
    ASSERT_TRUE(e.Open(Dir() + "/*.m3u", entry));
    EXPECT_EQ(entry.name, "list.m3u");
    EXPECT_FALSE(entry.isDirectory);
    EXPECT_FALSE(e.Next(entry));
    EXPECT_FALSE(e.Next(entry));
    // A new Open replaces the old enumeration; a failed one leaves nothing to yield.
    ASSERT_TRUE(e.Open(Dir() + "/日本語/*.mp3", entry));
    EXPECT_EQ(entry.name, "inner.mp3");
    ASSERT_TRUE(e.Open(Dir() + "/*.mp3", entry));
    EXPECT_FALSE(e.Open(Dir() + "/*.zzz", entry));
    EXPECT_FALSE(e.Next(entry));
    ASSERT_TRUE(e.Open(Dir() + "/*.mp3", entry));
    e.Close();
    EXPECT_FALSE(e.Next(entry));
}

}  // namespace
