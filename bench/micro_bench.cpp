// In-process microbenchmarks of the three costs that grow with the input: decoding a posted
// form, loading and saving the settings file, and assembling the control page of a big folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/control_page.h"
#include "app/folder_listing.h"
#include "app/program.h"
#include "html/html_escape.h"
#include "html/html_out.h"
#include "ini/ini_file.h"
#include "player/player.h"

namespace {

// A scratch folder removed at exit.
class ScratchDir {
public:
    ScratchDir() {
        char name[] = "/tmp/tunlet-micro-XXXXXX";
        if (mkdtemp(name))
            m_path = name;
    }
    ~ScratchDir() {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

ScratchDir& Scratch() {
    static ScratchDir dir;
    return dir;
}

void Touch(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        close(fd);
}

// 32 pairs of the kind the control page posts: escapes, blanks, Shift_JIS bytes.
std::string FormBody(bool repeatedName) {
    std::string body;
    for (int i = 0; i < 32; ++i) {
        if (i)
            body += '&';
        body += repeatedName ? std::string("FILE") : "field" + std::to_string(i);
        body += "=M%3A%83%65%83%58%83%67+track+" + std::to_string(i) + ".mp3";
    }
    return body;
}

void ParseForm(benchmark::State& state, bool repeatedName) {
    const std::string body = FormBody(repeatedName);
    std::vector<char> decode(body.size() + 1);
    for (auto _ : state) {
        CHtmlOut form;
        int pairs = form.ParseForm(body.c_str(), decode.data());
        benchmark::DoNotOptimize(pairs);
        if (pairs != 32)
            state.SkipWithError("ParseForm did not yield 32 pairs");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK_CAPTURE(ParseForm, distinct_names_32, false);
BENCHMARK_CAPTURE(ParseForm, one_name_32_numbered, true);

// A settings file of 256 entries in 16 sections, as Save writes it.
std::string IniWith256Entries() {
    std::string path = Scratch().Path() + "/load256.ini";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (int s = 0; s < 16; ++s) {
        std::fprintf(f, "[section%d]\r\n", s);
        for (int k = 0; k < 16; ++k) {
            std::fprintf(f, "key%d=value of entry %d in section %d, some text\r\n", k, k, s);
        }
        std::fputs("\r\n", f);
    }
    std::fclose(f);
    return path;
}

void IniLoad(benchmark::State& state) {
    const std::string path = IniWith256Entries();
    auto ini = std::make_unique<CIniFile>();
    for (auto _ : state) {
        ini->Load(path.c_str());
        benchmark::DoNotOptimize(ini->Count());
    }
    if (ini->Count() != 256)
        state.SkipWithError("Load did not read 256 entries");
}
BENCHMARK(IniLoad);

void IniLoadSerialize(benchmark::State& state) {
    const std::string path = IniWith256Entries();
    auto ini = std::make_unique<CIniFile>();
    for (auto _ : state) {
        ini->Load(path.c_str());
        std::string bytes = ini->Serialize();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(IniLoadSerialize);

// Load + Save: Save replaces the file atomically and flushes it to disk, so this includes the
// file system's cost of a durable rename.
void IniLoadSave(benchmark::State& state) {
    const std::string path = IniWith256Entries();
    const std::string out = Scratch().Path() + "/save256.ini";
    auto ini = std::make_unique<CIniFile>();
    for (auto _ : state) {
        ini->Load(path.c_str());
        int saved = ini->Save(out.c_str());
        if (saved != 0)
            state.SkipWithError("Save failed");
    }
}
BENCHMARK(IniLoadSave)->UseRealTime();

// A folder of `files` files, half matching "*.mp?;*.m3u", and `folders` sub-folders.
std::string Fixture(int files, int folders) {
    std::string dir = Scratch().Path() + "/page" + std::to_string(files);
    if (mkdir(dir.c_str(), 0755) != 0)
        return dir;  // made by an earlier run of the benchmark
    static const char* const kKinds[] = {".mp3", ".txt", ".mp2", ".jpg", ".m3u",
                                         ".log", ".mp3", ".doc", ".mpa", ".png"};
    for (int i = 0; i < files; ++i) {
        Touch(dir + "/track " + std::to_string(i) + kKinds[i % 10]);
    }
    for (int i = 0; i < folders; ++i) mkdir((dir + "/album " + std::to_string(i)).c_str(), 0755);
    return dir;
}

// The whole control page of a folder: enumeration, matching, escaping and assembly into the
// body buffer, then the flush into stdio with stdout on /dev/null.
void ShowPageOf(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const std::string dir = Fixture(files, files / 20);
    g_ini.Set(kSection, "currentFolder", dir.c_str());
    DeriveWorkingSettings();
    std::fflush(stdout);
    int saved = dup(1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);
    for (auto _ : state) {
        g_html.Setup("tunlet", nullptr, nullptr);
        g_html.AddContentType();
        ShowPage();
        std::fflush(stdout);
    }
    const int32_t bodyBytes = g_html.BodyLength();
    dup2(saved, 1);
    close(saved);
    state.counters["body_bytes"] = bodyBytes;
    state.SetItemsProcessed(state.iterations() * (files + files / 20));
}
BENCHMARK(ShowPageOf)->Arg(10000)->Unit(benchmark::kMillisecond);

// The names of a listing, each escaped as the page escapes them, into one text.
class EscapedNames : public ListingSink {
public:
    explicit EscapedNames(std::string& out) : m_out(out) {}
    void Add(bool, std::string_view, const char* name) override {
        AppendHtmlEscaped(m_out, name);
        m_out += '\n';
    }

private:
    std::string& m_out;
};

// The listing alone: enumeration, matching and escaping into a text, without the player lookup
// and the output.
void FolderListingOf(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const std::string dir = Fixture(files, files / 20);
    std::string out;
    for (auto _ : state) {
        out.clear();
        EscapedNames names(out);
        ListFolder(dir, kDefaultPatterns, names);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["listing_bytes"] = static_cast<double>(out.size());
    state.SetItemsProcessed(state.iterations() * (files + files / 20));
}
BENCHMARK(FolderListingOf)->Arg(10000)->Unit(benchmark::kMillisecond);

// The player lookup the page makes on every request (on POSIX a look at every process).
void FindPlayerOnce(benchmark::State& state) {
    const std::string playerClass = "tunlet-no-such-player";
    for (auto _ : state) benchmark::DoNotOptimize(FindPlayer(playerClass));
}
BENCHMARK(FindPlayerOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (Scratch().Path().empty())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
