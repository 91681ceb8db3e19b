#include "app/icons.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "os/std_streams.h"

namespace {

// The bytes go out as they are, past the response object, which would turn their line feeds
// into CR LF. They never change within a version, and are the site's own: a browser may keep
// them a day, for itself alone.
void SendBytes(const char* type, const unsigned char* data, std::size_t size) {
    std::string head = "Content-type: ";
    head += type;
    head += "\r\nContent-Length: ";
    head += std::to_string(size);
    head += "\r\nCache-Control: private, max-age=86400\r\n\r\n";
    std::fflush(stdout);
    if (WriteStdOutDirect(head.data(), head.size()) == 0)
        WriteStdOutDirect(reinterpret_cast<const char*>(data), size);
}

const char kManifest[] =
    "{\"name\":\"tunlet\",\"short_name\":\"tunlet\",\"start_url\":\"tunlet.exe?remote\","
    "\"display\":\"standalone\",\"background_color\":\"#ffffff\",\"theme_color\":\"#1d4e89\","
    "\"icons\":[{\"src\":\"tunlet.exe?icon+192\",\"sizes\":\"192x192\",\"type\":\"image/png\"},"
    "{\"src\":\"tunlet.exe?icon+512\",\"sizes\":\"512x512\",\"type\":\"image/png\"}]}\n";

}  // namespace

int SendIcon() {
    const std::vector<std::string>& words = RequestWords();
    const std::string size = words.size() >= 2 ? words[1] : "32";
    for (unsigned i = 0; words.size() <= 2 && i < kIconImageCount; ++i) {
        if (size == std::to_string(kIconImages[i].size)) {
            SendBytes("image/png", kIconImages[i].png, kIconImages[i].bytes);
            return 0;
        }
    }
    g_html.AddHeader("Status: 404 Not Found");
    g_html.AddHeader("Content-type: text/plain");
    g_html.Flush();
    return 0;
}

int SendManifest() {
    SendBytes("application/manifest+json", reinterpret_cast<const unsigned char*>(kManifest),
              sizeof kManifest - 1);
    return 0;
}
