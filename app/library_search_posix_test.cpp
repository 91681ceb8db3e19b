// The walk of a search over a real tree: its results and their order, the links it refuses,
// and each bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/library_search.h"
#include "os/codepage.h"
#include "os/folder_scope.h"
#include "tests/unit/temp_folder.h"

namespace {

using test_support::TempFolder;
using test_support::Touch;

const char* const kPatterns = "*.mp?;*.m3u";

// A library of names in several scripts and widths (made in UTF-8, as a Linux disk holds
// them), with links out of it, back into it and in a loop, beside a folder outside it.
class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(top.path().empty());
        lib = top.path() + "/lib";
        const std::string outside = top.path() + "/outside";
        for (const char* folder :
             {"", "/Artist", "/Artist/2001 - Album", u8"/Ｆｕｌｌ", u8"/日本語"})
            std::filesystem::create_directory(lib + folder);
        std::filesystem::create_directory(outside);
        for (const char* file :
             {"/Artist/2001 - Album/01 Halo.mp3", "/Artist/2001 - Album/02 Song.mp3",
              "/Artist/2001 - Album/cover.jpg", "/Artist/Best.m3u", u8"/Ｆｕｌｌ/ｶﾗｵｹ.mp3",
              u8"/日本語/日本語の歌.mp3", "/top.mp3"})
            Touch(lib + file);
        Touch(outside + "/secret.mp3");
        Touch(outside + "/Halo.mp3");
        ASSERT_EQ(symlink("..", (lib + "/Artist/loop").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), (lib + "/out").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/secret.mp3").c_str(), (lib + "/outfile.mp3").c_str()), 0);
        ASSERT_EQ(symlink("Artist/2001 - Album/02 Song.mp3", (lib + "/inside.mp3").c_str()), 0);
        ASSERT_EQ(symlink("Artist", (lib + "/zalias").c_str()), 0);
        ASSERT_EQ(scope.Open(lib), 0);
    }

    // The found entries, "F:" before a folder's path, "M:" before a file's.
    std::vector<std::string> Found(const char* typed, const SearchBounds& bounds = SearchBounds()) {
        outcome = SearchLibrary(lib, kPatterns, SearchWords(typed), scope, bounds);
        std::vector<std::string> lines;
        for (const FoundEntry& found : outcome.found)
            lines.push_back((found.isFolder ? "F:" : "M:") + found.path);
        return lines;
    }

    TempFolder top;
    std::string lib;
    FolderScope scope;
    SearchOutcome outcome;
};

using Lines = std::vector<std::string>;

TEST_F(LibraryFixture, ResultsInTheListingsOrder) {
    // Narrow literals are code page 932, as typed into the page and as found.
    const struct {
        const char* typed;
        Lines found;
    } kCases[] = {
        {"halo", {"M:Artist/2001 - Album/01 Halo.mp3"}},
        // Every word, anywhere in the path, in any case; the picture is no listed file.
        {"ARTIST album",
         {"F:Artist/2001 - Album", "M:Artist/2001 - Album/01 Halo.mp3",
          "M:Artist/2001 - Album/02 Song.mp3"}},
        // A folder, then what is in it, then the folder's own files.
        {"artist",
         {"F:Artist", "F:Artist/2001 - Album", "M:Artist/2001 - Album/01 Halo.mp3",
          "M:Artist/2001 - Album/02 Song.mp3", "M:Artist/Best.m3u"}},
        // Width: full-width letters typed plainly, half-width kana typed full width.
        {"full カラオケ", {"M:Ｆｕｌｌ/ｶﾗｵｹ.mp3"}},
        {"ＦＵＬＬ", {"F:Ｆｕｌｌ", "M:Ｆｕｌｌ/ｶﾗｵｹ.mp3"}},
        {"日本語　歌", {"M:日本語/日本語の歌.mp3"}},  // split at the ideographic space
        // A link inside the library is followed; the link out of it, and the file it leads
        // to, are not; nor the loop back into it, nor the second way into Artist.
        {"mp3",
         {"M:Artist/2001 - Album/01 Halo.mp3", "M:Artist/2001 - Album/02 Song.mp3",
          "M:Ｆｕｌｌ/ｶﾗｵｹ.mp3", "M:日本語/日本語の歌.mp3", "M:inside.mp3", "M:top.mp3"}},
        {"secret", {}},
        {"loop", {}},
        {"zalias", {}},
        // Text, never a pattern.
        {"*", {}},
        {"?", {}},
        {"h*o", {}},
        {"..", {}},
        {"%41", {}},
        {"&#104;alo", {}},  // a reference to a character the page holds stays that text
        {"", {}},
        {"   \t ", {}},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Found(c.typed), c.found) << c.typed;
        EXPECT_FALSE(outcome.moreResults || outcome.entriesMet || outcome.timeMet ||
                     outcome.depthMet)
            << c.typed;
        EXPECT_EQ(outcome.unreadable, 0u) << c.typed;
    }
}

// A name on disk that the code page cannot hold is found by its plain letters, and the
// search field's reference for an accented letter finds a plain one.
TEST_F(LibraryFixture, AccentsDoNotCount) {
    Touch(lib + "/Joga.mp3");
    EXPECT_EQ(Found("j&#243;ga"), Lines{"M:Joga.mp3"});
    std::filesystem::create_directory(lib + u8"/Beyoncé");
    Touch(lib + u8"/Beyoncé/Halo.flac.mp3");
    EXPECT_EQ(Found("beyonce halo").size(), 1u);
}

TEST_F(LibraryFixture, MoreResultsThanTheBound) {
    SearchBounds bounds;
    bounds.results = 2;
    EXPECT_EQ(Found("mp3", bounds),
              (Lines{"M:Artist/2001 - Album/01 Halo.mp3", "M:Artist/2001 - Album/02 Song.mp3"}));
    EXPECT_TRUE(outcome.moreResults);
    bounds.results = 6;  // exactly as many as there are
    EXPECT_EQ(Found("mp3", bounds).size(), 6u);
    EXPECT_FALSE(outcome.moreResults);
}

TEST_F(LibraryFixture, EntryAndTimeBoundsStopTheWalk) {
    SearchBounds bounds;
    bounds.entries = 3;  // lib's own entries pass it before any file is tested
    EXPECT_EQ(Found("mp3", bounds), Lines{});
    EXPECT_TRUE(outcome.entriesMet);

    // A walk out of time stops at its next look at the clock (every 64 entries).
    for (int i = 0; i < 200; ++i) Touch(lib + "/many" + std::to_string(i) + ".mp3");
    bounds = SearchBounds();
    bounds.time = std::chrono::milliseconds(0);
    Found("many", bounds);
    EXPECT_TRUE(outcome.timeMet);
    EXPECT_LT(outcome.found.size(), 200u);
}

TEST_F(LibraryFixture, DeepChainStopsAtTheDepthBound) {
    std::string folder = lib;
    for (int depth = 1; depth <= 34; ++depth) {
        folder += "/d";
        std::filesystem::create_directory(folder);
        Touch(folder + "/f" + std::to_string(depth) + ".mp3");
    }
    std::string at32;
    for (int depth = 1; depth <= 32; ++depth) at32 += "d/";
    EXPECT_EQ(Found("f32"), Lines{"M:" + at32 + "f32.mp3"});
    EXPECT_TRUE(outcome.depthMet);
    EXPECT_EQ(Found("f33"), Lines{});
    EXPECT_TRUE(outcome.depthMet);
}

// A folder the walk may not read is passed over and counted, and the rest is still found.
// Root reads every folder, so the walk runs as an ordinary user in a child process.
TEST_F(LibraryFixture, UnreadableFolderIsPassedOverAndCounted) {
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((lib + "/Artist").c_str(), 0311), 0);  // searchable, not readable
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        FolderScope mine;
        if (mine.Open(lib) != 0)
            _exit(3);
        const SearchOutcome seen = SearchLibrary(lib, kPatterns, SearchWords("mp3"), mine);
        _exit(seen.unreadable == 1 && seen.found.size() == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod((lib + "/Artist").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong count or results; 2: no ordinary user";
}

TEST(SearchWords, FoldedDistinctWordsInTypedOrder) {
    const struct {
        const char* typed;
        std::vector<std::string> words;
    } kCases[] = {
        {"Beyonce  HALO", {"beyonce", "halo"}},
        {"halo halo HALO", {"halo"}},
        {"j&#243;ga", {u8"joga"}},
        {"&#47;&#46;&#46;", {"&#47;&#46;&#46;"}},  // nothing of this form makes a separator
        {"&#0; &#55296; &#1114112; &#99999999999;",
         {"&#0;", "&#55296;", "&#1114112;", "&#99999999999;"}},
        {"a\tb\nc", {"a", "b", "c"}},
        {"ＡＢＣ　ｶ", {"abc", u8"カ"}},
        {"", {}},
        {"  ", {}},
    };
    for (const auto& c : kCases) EXPECT_EQ(SearchWords(c.typed), c.words) << c.typed;
}

}  // namespace
