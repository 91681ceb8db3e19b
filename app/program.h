// The program-wide objects and the working settings of one request.
#pragma once

#include <string>
#include <vector>

#include "html/html_out.h"
#include "ini/ini_file.h"
#include "os/folder_scope.h"

// Constructed in this order before the entry runs, destroyed in reverse at exit.
extern CHtmlOut g_html;
extern CIniFile g_ini;

// The settings file, in the process's current directory, and the lock file beside it.
extern const char* const kIniPath;
extern const char* const kIniLockPath;
// The whole-folder playlist, beside the settings file, and as private as it.
extern const char* const kPlaylistPath;
// The rest of the list from an entry on, for a play from that entry whose entries do not fit the
// player's argument list; as private as the list (its name begins with the list's and ends as
// it does, which the web server configurations refuse).
extern const char* const kTailPlaylistPath;
// The section that holds every setting of the program.
extern const char* const kSection;

// Defaults, taken when a setting is absent or empty. They are what a person finds on each
// platform (its root folder, its player), values of the settings rather than a service, so they
// stay here, one pair per platform.
#ifdef _WIN32
constexpr const char* kDefaultFolder = "c:\\";
constexpr const char* kDefaultPlayerPath = "winamp.exe";
constexpr const char* kDefaultPlayerClass = "Winamp v1.x";
#else
constexpr const char* kDefaultFolder = "/";
constexpr const char* kDefaultPlayerPath = "mpv";
constexpr const char* kDefaultPlayerClass = "mpv";
#endif
constexpr const char* kDefaultPatterns = "*.mp?;*.m3u";

// The working settings, derived from the settings store by the entry.
struct WorkingSettings {
    std::string currentFolder;
    std::string playerPath;
    std::string playerClass;
    std::string playerOptions;
    // The keys that only a person sets: no command writes them. They are read the way a person
    // writes them (ini/hand_written_key.h); a line that names one of them but cannot be read
    // turns its protection on (fail closed) and is told on the page.
    std::string rootFolder;  // empty: every folder and file may be reached
    FolderScope root;        // rootFolder resolved, once per request; holds nothing if unusable
    bool rootUnreadable = false;  // then nothing may be reached, and change and play are refused
    bool fixedPlayer = false;     // also true when its line cannot be read
    bool fixedPlayerUnreadable = false;
};
extern WorkingSettings g_work;

// Derives the working settings from g_ini, each default taken for an empty text, and the keys
// that only a person sets from the settings file itself.
void DeriveWorkingSettings();
// Fetches the working current folder again after a command stored a new one. Under a
// rootFolder, a current folder outside it (written by hand) is replaced by the root. The text is
// kept as stored, relative or not, and shown so; every use resolves it against the program's
// current directory, and what reaches the player is joined to its resolved, absolute form
// (app/play.cpp), so that nothing joined to it can begin like an option.
void RefetchCurrentFolder();

// Sets the response's language for a request that answers with text: the `language` key of
// the loaded settings, else the request's Accept-Language (html/accept_language.h).
void ChooseResponseLanguage();

// Answers with `status` ("Status: 404 Not Found") and `sentence` of the message table as the
// whole body, plain text in the response's language, and flushes the response.
void AnswerPlainText(const char* status, Message sentence);

// Whether a rootFolder confines what may be reached: one is set, or its line cannot be read.
bool IsConfined();

// Whether the folder or file `path` may be listed, stored or played: always without a
// rootFolder; with one, only when it lies inside the root (os/folder_scope.h), and never when
// the root cannot be used or its line cannot be read. Costs nothing without a rootFolder.
bool MayReach(const std::string& path);

// Stores `value` under `key` in the program's section and saves the file. The file is saved
// only when the store took the value, so a refused value leaves the file exactly as it was.
// Returns the result of Set, or 1 when the save failed; a failed save is said (app/said.h) for
// the log, a refused value is not (the visitor's value, not a fault of the machine).
int StoreSetting(const char* key, const char* value);

// The request's query words (the arguments, or the words of a query without "="), the command
// word first, as the entry read them; empty when there are none.
const std::vector<std::string>& RequestWords();
void SetRequestWords(std::vector<std::string> words);
// The form field `name` as a whole decimal number from `least` to `most`: an optional "-" and
// at most 18 digits, nothing else (no blank, no "+", no empty text). A field sent twice is
// numbered by the form reader and so is not found under its name.
bool FormNumber(const char* name, long long least, long long most, long long& value);

// The entry: serves one request and returns the exit code, 0. When memory runs short it writes
// the error page and ends the process with exit code 1 instead.
int TunletMain(int argc, char** argv);
