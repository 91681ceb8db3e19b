// Feeds any file to the settings reader, and any section, key and value to Set, and checks:
// no crash, at most 256 entries, a saved table reads back to the same file, and a value that
// Set stored reads back from the saved file exactly as it was given, while a refused one
// changes nothing. The same file goes to the reader of the keys a person sets by hand, which
// must stay within its bounds and give only values with no blank at either end.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ini/hand_written_key.h"
#include "ini/ini_file.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "settings reader invariant broken: %s\n", what);
        std::abort();
    }
}

// One scratch file of this process's, removed at exit.
const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/tunlet-fuzz-ini-" +
                        std::to_string(static_cast<long>(getpid()));
        std::atexit([] { std::remove(ScratchPath().c_str()); });
        return p;
    }();
    return path;
}

void WriteScratch(const std::string& contents) {
    std::FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    Check(f != nullptr, "scratch file can be written");
    Check(std::fwrite(contents.data(), 1, contents.size(), f) == contents.size(),
          "scratch file written whole");
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(300);
    const std::string key = input.ConsumeRandomLengthString(300);
    const std::string value = input.ConsumeRandomLengthString(300);
    const std::string file = input.ConsumeRemainingBytesAsString();

    CIniFile ini;
    WriteScratch(file);
    Check(ini.Load(ScratchPath().c_str()) == 0, "an existing file loads");
    Check(ini.Count() >= 0 && ini.Count() <= CIniFile::kMaxEntries, "at most 256 entries");
    {
        static const char* const kNames[] = {"rootFolder", "fixedPlayer"};
        HandWrittenKey keys[2];
        ReadHandWrittenKeys(ScratchPath().c_str(), "tunlet", kNames, keys, 2);
        for (const HandWrittenKey& key : keys) {
            const std::string& v = key.value;
            Check(key.state == HandWrittenKey::State::kValue || v.empty(),
                  "only a readable key has a value");
            Check(v.size() <= kMaxHandWrittenLine, "a value fits one line");
            Check(v.find_first_of(std::string("\n\0", 2)) == std::string::npos,
                  "a value holds no line end and no NUL");
            Check(v.empty() || (v.front() != ' ' && v.front() != '\t' && v.back() != ' ' &&
                                v.back() != '\t' && v.back() != '\r'),
                  "a value has no blank at either end");
        }
    }

    const std::string saved = ini.Serialize();
    {
        CIniFile again;
        WriteScratch(saved);
        Check(again.Load(ScratchPath().c_str()) == 0, "a saved file loads");
        Check(again.Serialize() == saved, "a saved file reads back to the same file");
    }

    const int result = ini.Set(section.c_str(), key.c_str(), value.c_str());
    if (result != CIniFile::kStored) {
        Check(ini.Serialize() == saved, "a refused Set changes nothing");
        return 0;
    }
    Check(std::strcmp(ini.Get(section.c_str(), key.c_str()), value.c_str()) == 0,
          "Get answers what Set stored");
    CIniFile reread;
    WriteScratch(ini.Serialize());
    Check(reread.Load(ScratchPath().c_str()) == 0, "the file with the new value loads");
    Check(std::strcmp(reread.Get(section.c_str(), key.c_str()), value.c_str()) == 0,
          "a stored value reads back from the file exactly");
    return 0;
}
