// A stand-in for tunlet.exe behind the gateway, for what the real program never does: its
// first argument says how it misbehaves. Each run adds a line to runs.log in its working folder,
// so a test can tell whether the gateway ran it at all.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Out(const std::string& text) {
    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        if (!WriteFile(out, p, static_cast<DWORD>(left), &written, nullptr) || written == 0)
            return;
        p += written;
        left -= written;
    }
}

std::string Input() {
    std::string body;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
        body.append(buffer, got);
    }
    return body;
}

void NoteRun(const char* how) {
    if (std::FILE* log = std::fopen("runs.log", "ab")) {
        std::fprintf(log, "%s %lu\n", how, GetCurrentProcessId());
        std::fclose(log);
    }
}

// The runs noted as `how` in runs.log so far.
int RunsBegun(const std::string& how) {
    int count = 0;
    if (std::FILE* log = std::fopen("runs.log", "rb")) {
        char line[256];
        while (std::fgets(line, sizeof line, log))
            count += std::strncmp(line, (how + " ").c_str(), how.size() + 1) == 0;
        std::fclose(log);
    }
    return count;
}

// One "NAME=value" line for each variable of the environment, in its order.
std::string Environment() {
    std::string lines;
    if (char* block = GetEnvironmentStringsA()) {
        for (const char* p = block; *p; p += std::strlen(p) + 1) lines += std::string(p) + "\n";
        FreeEnvironmentStringsA(block);
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string how = argc > 1 ? argv[1] : "echo";
    NoteRun(how.c_str());
    if (how == "echo") {
        const std::string body = Input();
        char folder[MAX_PATH] = "";
        GetCurrentDirectoryA(MAX_PATH, folder);
        std::string text = "Content-type: text/plain\r\n\r\n";
        for (int i = 1; i < argc; ++i) text += std::string("arg=") + argv[i] + "\n";
        text += std::string("cwd=") + folder + "\n";
        text += "stdin=" + body + "\n";
        text += "--environment--\n" + Environment();
        Out(text);
    } else if (how == "hang") {
        Sleep(INFINITE);
    } else if (how == "slow") {
        // Answers once `argv[2]` runs have begun (up to 60 s), and notes its end: the runs of a
        // gateway that ran one at a time would each end before the next began.
        const int others = argc > 2 ? std::atoi(argv[2]) : 1;
        for (int i = 0; i < 1200 && RunsBegun("slow") < others; ++i) Sleep(50);
        NoteRun("slow-end");
        Out("Content-type: text/plain\r\n\r\nslow\n");
    } else if (how == "noheader") {
        Out("just some text, and no header at all\n");
    } else if (how == "malformed") {
        Out("Content-type text/html\r\n\r\n<p>no colon</p>\n");
    } else if (how == "huge") {
        Out("Content-type: text/plain\r\n\r\n");
        const std::string piece(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) Out(piece);
    } else if (how == "big") {
        Out("Content-type: text/plain\r\n\r\n");
        const std::string piece(1 << 20, 'y');
        for (int i = 0; i < 8; ++i) Out(piece);
    } else if (how == "status") {
        Out("Status: 404 Not Here\r\nX-Extra: one\r\nConnection: close\r\n"
            "Content-type: text/plain\r\n\r\nnot here\n");
    } else if (how == "location") {
        Out("Location: tunlet.exe\r\n\r\n");
    }
    return 0;
}
