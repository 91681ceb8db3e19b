// Feeds any line to the reader of mpv's IPC replies and checks what the queue relies on: it
// ends, a reply is read the same whatever request it is read for but its own id, a playlist is
// read only from an array, and every string it holds is written back by JsonString as the same
// text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/json.h"
#include "player/mpv_ipc.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "mpv reply invariant broken: %s\n", what);
        std::abort();
    }
}

// Every string of `value` (keys too) reads back from JsonString as itself.
void CheckStrings(const JsonValue& value) {
    auto roundTrip = [](const std::string& text) {
        JsonValue back;
        Check(ParseJson(JsonString(text), back) && back.text == text, "a string written back");
    };
    if (value.kind == JsonValue::Kind::kString)
        roundTrip(value.text);
    for (const JsonValue& item : value.items) CheckStrings(item);
    for (const auto& member : value.members) {
        roundTrip(member.first);
        CheckStrings(member.second);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    JsonValue parsed;
    const bool whole = ParseJson(line, parsed);
    if (whole)
        CheckStrings(parsed);
    JsonValue answer;
    const MpvReply reply = ReadMpvReply(line, 7, answer);
    Check(whole || reply == MpvReply::kGarbage, "garbage is what does not parse");
    JsonValue other;
    const MpvReply forOther = ReadMpvReply(line, 8, other);
    Check(reply == MpvReply::kGarbage ? forOther == MpvReply::kGarbage
                                      : reply == MpvReply::kOther || forOther == MpvReply::kOther,
          "one id answers one request");
    if (reply == MpvReply::kSuccess) {
        std::vector<MpvEntry> entries;
        long long current = -2;
        const bool list = ReadMpvPlaylist(answer, entries, current);
        Check(!list || answer.kind == JsonValue::Kind::kArray, "a playlist is an array");
        Check(!list || (current >= -1 && current < static_cast<long long>(entries.size())),
              "the current entry is one of the list");
        MpvFlagIsOn(answer);
    }
    return 0;
}
