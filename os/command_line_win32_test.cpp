#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/command_line.h"

// The system's own reader of a command line (shell32), declared here so that no test includes
// a platform header; it follows the C runtime's rules.
extern "C" __declspec(dllimport) wchar_t** __stdcall CommandLineToArgvW(const wchar_t*, int*);
extern "C" __declspec(dllimport) void* __stdcall LocalFree(void*);

namespace {

std::vector<std::wstring> SystemReading(const std::wstring& line) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out;
    if (!words)
        return out;
    for (int i = 0; i < count; ++i) out.push_back(words[i]);
    LocalFree(words);
    return out;
}

TEST(CommandLineWin32Test, TheSystemReadsBackEveryArgument) {
    const std::vector<std::wstring> arguments = {
        L"c:\\Program Files\\player\\play.exe",
        L"--fs",
        L"",
        L"c:\\music\\with  blank.mp3",
        L"tab\there",
        L"say \"hi\"",
        L"c:\\trailing\\",
        L"c:\\x y\\",
        L"c:\\x y\\\\",
        L"a\\\\\"b",
        L"\\\"",
        L"c:\\\u66f2 \u8868\\\u30bd.mp3",
        L"a&b|c<d>e^f%g!h(i)",
    };
    EXPECT_EQ(SystemReading(MakeCommandLine(arguments)), arguments);
}

}  // namespace
