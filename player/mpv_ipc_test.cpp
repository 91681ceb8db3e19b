// mpv's IPC lines as text: the commands sent, and replies, events and garbage read.
#include "player/mpv_ipc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MpvIpc, CommandLineIsOneLineOfJson) {
    EXPECT_EQ(MpvCommandLine(
                  {MpvWord("loadfile"), MpvWord("/m/a \"b\"\n.ogg"), MpvWord("append-play")}, 7),
              "{\"command\":[\"loadfile\",\"/m/a \\\"b\\\"\\u000a.ogg\",\"append-play\"],"
              "\"request_id\":7}\n");
    // Numbers stand without quotes, negative ones included.
    EXPECT_EQ(MpvCommandLine({MpvWord("playlist-move"), MpvWord(4), MpvWord(-1)}, 2),
              "{\"command\":[\"playlist-move\",4,-1],\"request_id\":2}\n");
}

TEST(MpvIpc, RepliesOfOtherRequestsAndEventsAreReadOn) {
    const struct {
        const char* line;
        MpvReply reply;
    } kCases[] = {
        {"{\"data\":3,\"request_id\":5,\"error\":\"success\"}", MpvReply::kSuccess},
        {"{\"request_id\":5,\"error\":\"success\"}", MpvReply::kSuccess},
        {"{\"request_id\":5,\"error\":\"invalid parameter\"}", MpvReply::kRefused},
        {"{\"request_id\":5}", MpvReply::kRefused},
        {"{\"request_id\":5,\"error\":0}", MpvReply::kRefused},
        {"{\"event\":\"playback-restart\"}", MpvReply::kOther},
        {"{\"event\":\"x\",\"request_id\":5,\"error\":\"success\"}", MpvReply::kOther},
        {"{\"data\":3,\"request_id\":4,\"error\":\"success\"}", MpvReply::kOther},
        {"{\"data\":3,\"request_id\":\"5\",\"error\":\"success\"}", MpvReply::kOther},
        {"{\"data\":3,\"request_id\":5.0,\"error\":\"success\"}", MpvReply::kOther},
        {"{\"data\":3,\"error\":\"success\"}", MpvReply::kOther},
        {"garbage", MpvReply::kGarbage},
        {"", MpvReply::kGarbage},
        {"[5]", MpvReply::kGarbage},
        {"{\"data\":3,\"request_id\":5,\"error\":\"success\"", MpvReply::kGarbage},
    };
    // Only a whole number 5 is our id: the text "5", the fraction form 5.0 and a missing id all
    // mean another's answer. With the right id, anything but the text "success" is a refusal. The
    // last case lacks its closing brace, so a line cut short is garbage although its id and error
    // look right.
    for (const auto& c : kCases) {
        JsonValue data;
        EXPECT_EQ(ReadMpvReply(c.line, 5, data), c.reply) << c.line;
    }
    JsonValue data;
    ASSERT_EQ(ReadMpvReply("{\"data\":\"inf\",\"request_id\":5,\"error\":\"success\"}", 5, data),
              MpvReply::kSuccess);
    EXPECT_EQ(data.text, "inf");
}

TEST(MpvIpc, ReadsThePlaylist) {
    JsonValue data;
    ASSERT_TRUE(ParseJson(
        "[{\"filename\":\"/m/a.ogg\",\"id\":1},"
        "{\"filename\":\"/m/b.ogg\",\"current\":true,\"playing\":true,\"title\":\"B\",\"id\":2},"
        "{\"filename\":\"/m/c.ogg\",\"title\":7,\"current\":false}]",
        data));
    std::vector<MpvEntry> entries;
    // Neither an index nor the -1 for none, so an unwritten result would show.
    long long current = -2;
    ASSERT_TRUE(ReadMpvPlaylist(data, entries, current));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(entries[0].filename, "/m/a.ogg");
    EXPECT_EQ(entries[1].title, "B");
    // A title that is a number is dropped and the entry kept, unlike a wrong "filename", which
    // fails the whole list.
    EXPECT_EQ(entries[2].title, "");

    // The same variables are used again on purpose: an empty playlist is a valid answer and must
    // replace the three entries and put the index back from 1 to -1.
    ASSERT_TRUE(ParseJson("[]", data));
    ASSERT_TRUE(ReadMpvPlaylist(data, entries, current));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(current, -1);
}

TEST(MpvIpc, APlaylistOfAnotherShapeIsNone) {
    const char* const kCases[] = {
        "null",
        "{}",
        "\"a\"",
        "[1]",
        "[{}]",
        "[{\"filename\":1}]",
        "[{\"filename\":\"/a\"},{\"name\":\"/b\"}]",
    };
    // The last case has a good entry before the bad one, so it would catch a reader that fills the
    // caller's list as it goes.
    for (const char* text : kCases) {
        JsonValue data;
        ASSERT_TRUE(ParseJson(text, data)) << text;
        // One entry and the index 9 are set beforehand and must both outlast the refusal.
        std::vector<MpvEntry> entries{{"kept", ""}};
        long long current = 9;
        EXPECT_FALSE(ReadMpvPlaylist(data, entries, current)) << text;
        EXPECT_EQ(entries.size(), 1u) << text;
        EXPECT_EQ(current, 9) << text;
    }
}

TEST(MpvIpc, FlagsAsTheLoopAndShufflePropertiesTellThem) {
    const struct {
        const char* json;
        bool on;
    } kCases[] = {
        {"true", true},    {"false", false}, {"\"inf\"", true}, {"\"force\"", true},
        {"\"no\"", false}, {"\"\"", false},  {"3", true},       {"0", false},
        {"null", false},   {"[]", false},
    };
    // An empty text is off just like "no", and so are null, which is the data of an answer that
    // has none, and an array.
    for (const auto& c : kCases) {
        JsonValue data;
        ASSERT_TRUE(ParseJson(c.json, data)) << c.json;
        EXPECT_EQ(MpvFlagIsOn(data), c.on) << c.json;
    }
}

}  // namespace
