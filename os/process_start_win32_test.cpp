#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os/process_start.h"
#include "os/request_variables.h"
#include "tests/unit/temp_folder.h"

// The system's own reader and setter of this process's variables, declared here so that no test
// includes a platform header.
extern "C" __declspec(dllimport) int __stdcall SetEnvironmentVariableW(const wchar_t*,
                                                                       const wchar_t*);
extern "C" __declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableW(const wchar_t*,
                                                                                 wchar_t*,
                                                                                 unsigned long);

namespace {

// The entries of an environment block, each without its NUL; false when the block is not a run
// of NUL-ended entries ended by one more NUL (two for none).
bool Entries(const std::wstring& block, std::vector<std::wstring>& entries) {
    entries.clear();
    if (block == std::wstring(2, L'\0'))
        return true;
    if (block.size() < 2 || block.back() != L'\0' || block[block.size() - 2] != L'\0')
        return false;
    std::size_t begin = 0;
    while (begin < block.size() - 1) {
        const std::size_t end = block.find(L'\0', begin);
        if (end == begin)
            return false;  // an empty entry would end the block early
        entries.push_back(block.substr(begin, end - begin));
        begin = end + 1;
    }
    return true;
}

bool Holds(const std::vector<std::wstring>& entries, const std::wstring& entry) {
    for (const std::wstring& e : entries) {
        if (e == entry)
            return true;
    }
    return false;
}

bool DropNothing(std::string_view) {
    return false;
}
bool DropEverything(std::string_view) {
    return true;
}

// The block the player and the gateway both start with: the session's variables stay, a
// request's go whatever their letter case, and the starter's own come last, in its order.
TEST(EnvironmentBlockWin32, DropsWhatTheRuleNamesAndAddsTheStartersOwnLast) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"TUNLET_KEEP_9F3", L"kept"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"HTTP_PROXY", L"http://evil.example/"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"Query_String", L"old=1"));

    std::vector<std::wstring> entries;
    ASSERT_TRUE(Entries(EnvironmentBlock(IsRequestVariable, {L"QUERY_STRING=a=1", L"HTTP_HOST=h"}),
                        entries));
    EXPECT_TRUE(Holds(entries, L"TUNLET_KEEP_9F3=kept"));
    EXPECT_FALSE(Holds(entries, L"HTTP_PROXY=http://evil.example/"));
    EXPECT_FALSE(Holds(entries, L"Query_String=old=1"));
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 2], L"QUERY_STRING=a=1");
    EXPECT_EQ(entries.back(), L"HTTP_HOST=h");

    ASSERT_TRUE(Entries(EnvironmentBlock(DropNothing), entries));
    EXPECT_TRUE(Holds(entries, L"HTTP_PROXY=http://evil.example/"));

    EXPECT_EQ(EnvironmentBlock(DropEverything), std::wstring(2, L'\0'));
    EXPECT_EQ(EnvironmentBlock(DropEverything, {L"A=1"}), std::wstring(L"A=1") + L'\0' + L'\0');

    SetEnvironmentVariableW(L"HTTP_PROXY", nullptr);
    SetEnvironmentVariableW(L"Query_String", nullptr);
    SetEnvironmentVariableW(L"TUNLET_KEEP_9F3", nullptr);
}

void MakeFile(const std::wstring& path) {
    std::FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr) << std::filesystem::path(path).string();
    std::fclose(f);
}

// The system's search for a named program: its extensions in their order where the name has
// none, only files, and PATH only for a path without "/".
TEST(LocateProgramWin32, FindsFilesByTheSystemsRules) {
    test_support::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::wstring folder = std::filesystem::path(temp.path()).wstring();
    MakeFile(folder + L"\\tool.cmd");
    MakeFile(folder + L"\\plain.txt");
    MakeFile(folder + L"\\both.exe");
    MakeFile(folder + L"\\both.com");
    ASSERT_TRUE(std::filesystem::create_directory(folder + L"\\dir.exe"));

    struct Case {
        std::wstring path;
        std::wstring located;  // empty: none found
    };
    const Case cases[] = {
        {folder + L"\\tool", folder + L"\\tool.cmd"},
        {folder + L"\\both", folder + L"\\both.com"},
        {folder + L"\\plain.txt", folder + L"\\plain.txt"},
        {folder + L"\\plain", L""},  // no extension of a program
        {folder + L"\\dir", L""},    // dir.exe is a folder
        {folder + L"\\dir.exe", L""},
        {folder + L"\\none.exe", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        std::wstring located = L"untouched";
        const int result = LocateProgram(c.path, located);
        EXPECT_EQ(result, c.located.empty() ? -1 : 0) << std::filesystem::path(c.path).string();
        EXPECT_EQ(located, c.located.empty() ? L"untouched" : c.located)
            << std::filesystem::path(c.path).string();
    }

    // Through PATH: its folders in order, with or without a separator at their end; a "/"
    // keeps the search out of it.
    const std::wstring other = folder + L"\\other";
    ASSERT_TRUE(std::filesystem::create_directory(other));
    MakeFile(other + L"\\tool.exe");
    std::wstring savedPath(32768, L'\0');
    savedPath.resize(GetEnvironmentVariableW(L"PATH", &savedPath[0], 32768));
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (L";" + folder + L"\\;" + other).c_str()));
    std::wstring located;
    EXPECT_EQ(LocateProgram(L"tool", located), 0);
    EXPECT_EQ(located, folder + L"\\tool.cmd");
    EXPECT_EQ(LocateProgram(L"other\\tool", located), 0);
    EXPECT_EQ(located, folder + L"\\other\\tool.exe");
    located.clear();
    EXPECT_EQ(LocateProgram(L"x/tool", located), -1);
    EXPECT_EQ(located, L"");
    SetEnvironmentVariableW(L"PATH", savedPath.c_str());
}

// Quoting cannot make a word safe on a batch file's command line: such a start is refused
// before anything runs.
TEST(StartDetachedWin32, ABatchFileIsNotGivenWordsTheInterpreterWouldRun) {
    test_support::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::wstring batch = std::filesystem::path(temp.path()).wstring() + L"\\run.CMD";
    MakeFile(batch);
    for (const wchar_t* word : {L"a&b", L"x|y", L"%PATH%", L"say \"hi\"", L"line\nend"}) {
        int error = 0;
        unsigned long started = 7;
        EXPECT_EQ(StartDetached(batch, {batch, L"safe", word}, EnvironmentBlock(IsRequestVariable),
                                error, &started),
                  -1);
        EXPECT_EQ(error, 160);  // ERROR_BAD_ARGUMENTS
        EXPECT_EQ(started, 7u);
    }
}

}  // namespace
