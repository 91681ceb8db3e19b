// The cover's choice and checks on real files: what the player names, the folder's cover files,
// and the files that must never be sent.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/cover.h"
#include "app/program.h"
#include "tests/unit/temp_folder.h"

namespace {

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg body";
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "png body";
const std::string kGif = "GIF89a gif body";
// The length is given because the bytes after RIFF hold NULs: without it the string would end
// after 5 bytes, before the WEBP at offset 8 that PictureType looks for.
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);

// Each test gets a temporary folder holding album/track.ogg. g_work is shared by the whole
// process, so rootFolder is cleared on both sides of a test and a Confine in one cannot reach the
// next.
class CoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_folder.path().empty());
        m_dir = m_folder.path();
        ASSERT_EQ(mkdir((m_dir + "/album").c_str(), 0755), 0);
        // The track's bytes don't matter: FindCover uses its path only to learn which folder to
        // search.
        Write("album/track.ogg", "music");
        g_work.rootFolder.clear();
    }
    void TearDown() override { g_work.rootFolder.clear(); }
    void Write(const std::string& name, const std::string& data) {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << data;
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // The cover found for a player that plays album/track.ogg and names `artUrl`.
    std::string Found(const std::string& artUrl = std::string(), Cover* out = nullptr) {
        NowPlaying playing;
        playing.artUrl = artUrl;
        Cover cover;
        if (!FindCover(playing, Path("album/track.ogg"), true, cover))
            return "none";
        // Filled only when a cover was found; after "none" the caller's Cover is as it was.
        if (out)
            *out = cover;
        return cover.path.substr(m_dir.size() + 1) + " " + cover.type;
    }
    void Confine(const std::string& folder) {
        // A rootFolder that is not empty is what makes TryCover read through
        // ReadRegularFileBeneath.
        g_work.rootFolder = Path(folder);
        ASSERT_EQ(g_work.root.Open(g_work.rootFolder), 0);
    }

    test_support::TempFolder m_folder;
    std::string m_dir;
};

TEST_F(CoverTest, TheFolderCoverByNameThenExtensionLettersInAnyCase) {
    EXPECT_EQ(Found(), "none");
    // Each file written from here on ranks before the last, so it takes over. CoverRank gives name
    // * 4 + extension: album.webp 15, front.png 10, folder.jpeg 5, cover.png 2, cover.jpg 0.
    Write("album/Album.WEBP", kWebp);
    EXPECT_EQ(Found(), "album/Album.WEBP image/webp");
    Write("album/front.png", kPng);
    EXPECT_EQ(Found(), "album/front.png image/png");
    Write("album/FOLDER.jpeg", kJpeg);
    EXPECT_EQ(Found(), "album/FOLDER.jpeg image/jpeg");
    Write("album/cover.png", kPng);
    Write("album/Cover.jpg", kJpeg);
    EXPECT_EQ(Found(), "album/Cover.jpg image/jpeg");
    // Names that only look like one.
    Write("album/cover.jpg.txt", kJpeg);
    // Neither gets a rank: after "cover" the first leaves ".jpg.txt", which is no listed
    // extension, and the second does not begin with a cover name.
    Write("album/mycover.jpg", kJpeg);
    EXPECT_EQ(Found(), "album/Cover.jpg image/jpeg");
}

TEST_F(CoverTest, WhatThePlayerNamesComesFirstWhenItPasses) {
    Write("album/cover.jpg", kJpeg);
    Write("elsewhere.gif", kGif);
    // A GIF passes here though .gif is no cover extension, since a file the player names is judged
    // by its first bytes alone.
    EXPECT_EQ(Found("file://" + Path("elsewhere.gif")), "elsewhere.gif image/gif");
    EXPECT_EQ(Found("file://localhost" + Path("elsewhere.gif")), "elsewhere.gif image/gif");
    Write("with blank.png", kPng);
    EXPECT_EQ(Found("file://" + m_dir + "/with%20blank.png"), "with blank.png image/png");
    // Never fetched: any other kind of address leaves the folder's cover.
    for (const std::string& url :
         {std::string("http://127.0.0.1:9/cover.jpg"), std::string("https://127.0.0.1/x.png"),
          std::string("/etc/hosts"), std::string("file:///etc/shadow"),
          std::string("file:///etc/passwd"),
          std::string("file://otherhost" + Path("elsewhere.gif")),
          std::string("file://" + Path("missing.jpg"))}) {
        EXPECT_EQ(Found(url), "album/cover.jpg image/jpeg") << url;
    }
}

TEST_F(CoverTest, FilesThatAreNeverSent) {
    // This has the best rank, so it is tried first; an open that waited for a writer would hang
    // the test here.
    ASSERT_EQ(mkfifo(Path("album/cover.jpg").c_str(), 0644), 0);
    Write("album/folder.jpg", "<html><body>not a picture</body></html>");
    // 13 bytes over the limit, the length of kJpeg.
    Write("album/front.jpg", kJpeg + std::string(8 * 1024 * 1024, 'x'));
    // KeepCoverName drops directories, whatever their name.
    ASSERT_EQ(mkdir(Path("album/album.jpg").c_str(), 0755), 0);
    EXPECT_EQ(Found(), "none");
    // At the limit it is sent.
    Write("album/front.jpg", kJpeg + std::string(8 * 1024 * 1024 - kJpeg.size(), 'x'));
    Cover cover;
    EXPECT_EQ(Found("", &cover), "album/front.jpg image/jpeg");
    EXPECT_EQ(cover.contents.size(), 8u * 1024 * 1024);
}

TEST_F(CoverTest, InsideTheRootFolderOnly) {
    Write("outside.png", kPng);
    ASSERT_EQ(symlink(Path("outside.png").c_str(), Path("album/cover.png").c_str()), 0);
    // With no root set, a link that leads out of the folder is followed.
    EXPECT_EQ(Found(), "album/cover.png image/png");
    Confine("album");
    EXPECT_EQ(Found(), "none");
    EXPECT_EQ(Found("file://" + Path("outside.png")), "none");
    Write("album/front.png", kPng);
    EXPECT_EQ(Found("file://" + Path("outside.png")), "album/front.png image/png");
}

// A link put in the cover's place between the check of its path and its open: the file that
// was opened is what is judged, so the picture from outside is never read. The swap is an
// atomic rename, made as fast as the loop of reads runs; both are bounded in count and time.
TEST_F(CoverTest, ALinkSwappedInBetweenCheckAndOpenReadsNothingOutside) {
    // The suffix tells the two pictures apart by content; both begin as a PNG, so the type check
    // cannot be what refuses this one.
    const std::string outsidePicture = kPng + "outside";
    Write("outside.png", outsidePicture);
    Write("album/cover.png", kPng);
    // Neither this name nor link.png is a cover name, so the folder search can only come upon
    // cover.png.
    Write("album/inside.png", kPng);
    ASSERT_EQ(symlink(Path("outside.png").c_str(), Path("album/link.png").c_str()), 0);
    Confine("album");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Two names take turns at cover.png: the picture inside and the link out.
        for (int i = 0; i < 2000000 && !stop; ++i) {
            // The turns must alternate: a rename between two links to the same file does nothing
            // and would leave next.png behind, and the following link would then fail and end the
            // loop.
            if (link(Path(i % 2 ? "album/inside.png" : "album/link.png").c_str(),
                     Path("album/next.png").c_str()) != 0 ||
                rename(Path("album/next.png").c_str(), Path("album/cover.png").c_str()) != 0)
                break;
        }
    });
    int outside = 0, inside = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
        NowPlaying playing;
        playing.artUrl = "file://" + Path("album/cover.png");
        Cover cover;
        // A read that meets the link may find nothing and counts for neither side.
        if (!FindCover(playing, Path("album/track.ogg"), true, cover))
            continue;
        if (cover.contents == outsidePicture)
            ++outside;
        else
            ++inside;
    }
    stop = true;
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // process.
    swapper.join();
    EXPECT_EQ(outside, 0) << "read from outside the root (" << inside << " inside)";
    // Without at least one successful read, the zero above would prove nothing.
    EXPECT_GT(inside, 0);
}

TEST_F(CoverTest, TheKeyChangesWithTheFile) {
    Write("album/cover.jpg", kJpeg);
    Cover first, second;
    Found("", &first);
    EXPECT_EQ(first.key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The size goes from 13 to 19 bytes, so the key differs even if both writes get the same time
    // stamp.
    Write("album/cover.jpg", kJpeg + "longer");
    Found("", &second);
    EXPECT_NE(first.key, second.key);
}

TEST(FileOfUrl, OnlyLocalFileAddresses) {
    EXPECT_EQ(FileOfUrl("file:///a/b%20c.ogg"), "/a/b c.ogg");
    EXPECT_EQ(FileOfUrl("file://localhost/a"), "/a");
    EXPECT_EQ(FileOfUrl("file:///a/%E6%9B%B2"), "/a/\xE6\x9B\xB2");
    // Escapes that are not two hex digits stay as written.
    EXPECT_EQ(FileOfUrl("file:///a/%zz%4"), "/a/%zz%4");
    // A decoded NUL refuses the whole address, as it would cut the path short in C calls.
    EXPECT_EQ(FileOfUrl("file:///a%00b"), "");
    EXPECT_EQ(FileOfUrl("http://127.0.0.1/a"), "");
    EXPECT_EQ(FileOfUrl("file://host/a"), "");
    EXPECT_EQ(FileOfUrl("/a"), "");
    EXPECT_EQ(FileOfUrl(""), "");
}

}  // namespace
