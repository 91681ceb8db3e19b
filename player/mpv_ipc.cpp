/*
 * Turns commands into JSON lines and judges the lines that come back, with no input or output and
 * nothing kept between calls. Words are encoded by MpvWord first, because MpvCommandLine joins
 * them as they stand. The id written there must be given again to ReadMpvReply, which picks out
 * the matching answer; its data can then go to ReadMpvPlaylist or MpvFlagIsOn.
 */
#include "player/mpv_ipc.h"

std::string MpvWord(const std::string& text) {
    return JsonString(text);
}

std::string MpvWord(long long number) {
    return std::to_string(number);
}

std::string MpvCommandLine(const std::vector<std::string>& words, long long requestId) {
    std::string line = "{\"command\":[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            line += ',';
        line += words[i];
    }
    line += "],\"request_id\":";
    line += std::to_string(requestId);
    line += "}\n";
    return line;
}

MpvReply ReadMpvReply(const std::string& line, long long requestId, JsonValue& data) {
    JsonValue reply;
    if (!ParseJson(line, reply) || reply.kind != JsonValue::Kind::kObject)
        return MpvReply::kGarbage;
    // Tested before the id, so an event is passed over even if it carries a matching request_id.
    if (reply.Member("event"))
        return MpvReply::kOther;
    const JsonValue* id = reply.Member("request_id");
    if (!id || id->kind != JsonValue::Kind::kNumber || !id->isInteger || id->integer != requestId)
        return MpvReply::kOther;
    // The line is known to be ours from here on, so a missing or non-text "error" counts as
    // refused; kOther would leave the caller waiting for another answer.
    const JsonValue* error = reply.Member("error");
    if (!error || error->kind != JsonValue::Kind::kString || error->text != "success")
        return MpvReply::kRefused;
    const JsonValue* answer = reply.Member("data");
    // `data` is written only on success; the other results leave it untouched.
    data = answer ? *answer : JsonValue();
    return MpvReply::kSuccess;
}

bool ReadMpvPlaylist(const JsonValue& data, std::vector<MpvEntry>& entries, long long& current) {
    if (data.kind != JsonValue::Kind::kArray)
        return false;
    // Filled locally and handed over at the end, so an entry that fails halfway leaves the
    // caller's list and index alone.
    std::vector<MpvEntry> read;
    long long playing = -1;
    for (const JsonValue& item : data.items) {
        const JsonValue* filename = item.Member("filename");
        if (!filename || filename->kind != JsonValue::Kind::kString)
            return false;
        MpvEntry entry;
        entry.filename = filename->text;
        if (const JsonValue* title = item.Member("title")) {
            if (title->kind == JsonValue::Kind::kString)
                entry.title = title->text;
        }
        const JsonValue* isCurrent = item.Member("current");
        // The first entry marked current wins. Its index is the size of `read` before it is added:
        // 1 for the second entry.
        if (playing < 0 && isCurrent && isCurrent->kind == JsonValue::Kind::kBool &&
            isCurrent->boolean)
            playing = static_cast<long long>(read.size());
        read.push_back(std::move(entry));
    }
    entries = std::move(read);
    current = playing;
    return true;
}

bool MpvFlagIsOn(const JsonValue& data) {
    switch (data.kind) {
        case JsonValue::Kind::kBool:
            return data.boolean;
        case JsonValue::Kind::kString:
            return !data.text.empty() && data.text != "no";
        case JsonValue::Kind::kNumber:
            return !data.isInteger || data.integer > 0;
        default:
            return false;
    }
}
