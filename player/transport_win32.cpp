#include <windows.h>

#include <string>
#include <vector>

#include "os/codepage.h"
#include "os/file_beneath.h"
#include "os/full_path.h"
#include "os/handles_win32.h"
#include "os/known_folder_win32.h"
#include "player/queue.h"
#include "player/transport.h"
#include "player/volume.h"

namespace {

// The player class with window messages of its own, which also tell its state and times.
const wchar_t* const kOwnMessagesClass = L"Winamp v1.x";
// Its commands (WM_COMMAND) and its questions (WM_USER, the question in lParam).
const WPARAM kCommandPrevious = 40044;
const WPARAM kCommandPlayPause = 40046;
const WPARAM kCommandNext = 40048;
const WPARAM kCommandPlay = 40045;
const LPARAM kAskIsPlaying = 104;   // 1 playing, 3 paused, 0 stopped
const LPARAM kAskOutputTime = 105;  // wParam 0: position in ms, 1: length in s
const LPARAM kJumpToTime =
    106;  // wParam: the position in ms; answers 0, 1 at the end, -1 not playing
const LPARAM kWriteList = 120;        // writes the list to its file; answers the 0-based place
const LPARAM kSetListPosition = 121;  // wParam: the 0-based place; plays nothing by itself
const LPARAM kAskListLength = 124;
const LPARAM kAskListPosition = 125;  // the 0-based place of what plays
const LPARAM kSetVolume = 122;        // wParam 0-255; wParam -666 reads the volume
const WPARAM kReadVolume = static_cast<WPARAM>(-666);
// The queue: a file appended to the list (WM_COPYDATA's dwData, the path in UTF-16 with its
// null), and the shuffle and repeat states (0 or 1).
const ULONG_PTR kEnqueueFile = 1100;
const LPARAM kAskShuffle = 250;
const LPARAM kAskRepeat = 251;
const LPARAM kSetShuffle = 252;  // wParam 0 or 1
const LPARAM kSetRepeat = 253;
const int kFullVolume = 255;

// The file the player writes its list to (kWriteList), in the folder of its program file.
const char* const kOwnListFileName = "Winamp.m3u8";
// A list file last written longer than this before the player was asked to write it is an
// old one it left (it could not write it now): not used. In FILETIME units (100 ns), room for
// the coarsest clock of a file system (2 s).
constexpr unsigned long long kOwnListStaleTicks = 3ULL * 10 * 1000 * 1000;
// A list file beyond either bound is not used: its reading and the checks of its entries stay
// small beside the recorded list's.
constexpr std::size_t kMaxOwnListBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxOwnListLines = 100000;

// The media-key commands of WM_APPCOMMAND, sent as from the keyboard (FAPPCOMMAND_KEY is 0).
const int kAppCommandVolumeDown = 9;
const int kAppCommandVolumeUp = 10;
const int kAppCommandNextTrack = 11;
const int kAppCommandPreviousTrack = 12;
const int kAppCommandPlayPause = 14;

// What is left of the process's budget for the player's window, in milliseconds; 0 once it is
// spent. The budget starts with the first message.
UINT RemainingMilliseconds() {
    static const ULONGLONG deadline = GetTickCount64() + kTransportBudgetMilliseconds;
    const ULONGLONG now = GetTickCount64();
    return now < deadline ? static_cast<UINT>(deadline - now) : 0;
}

// Sends one message with what is left of the budget as its bound. False when the window did
// not handle it in time (or is known to hang, or is gone).
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& answer) {
    const UINT left = RemainingMilliseconds();
    if (left == 0)
        return false;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, left, &result))
        return false;
    answer = static_cast<LRESULT>(result);
    return true;
}

bool HasOwnMessages(HWND window) {
    wchar_t name[64];
    const int length = GetClassNameW(window, name, 64);
    return length > 0 && lstrcmpiW(name, kOwnMessagesClass) == 0;
}

// The window's title in code page 932, "?" for a character the code page lacks (never a
// look-alike: "é" is not "e"). For a window of
// another process the system answers from its own copy, without asking the window.
std::string WindowTitle(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return std::string();
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    wide.resize(static_cast<std::size_t>(GetWindowTextW(window, &wide[0], length + 1)));
    return TextFromWide(wide);
}

// The window of the running player of `playerClass` when it has the messages of its own
// class, else null.
HWND OwnMessagesWindow(const std::string& playerClass) {
    HWND window = reinterpret_cast<HWND>(FindPlayer(playerClass));
    return window && IsWindow(window) && HasOwnMessages(window) ? window : nullptr;
}

// The folder of the program file of the process that owns `window`, in code page 932 (exact
// both ways, os/codepage.h); empty when it cannot be asked. Taken from the running process,
// not from the ppath setting, which a form may change and which need not be the program that
// runs: it is the player's own file, written by that program, that is read.
std::string ProgramFolder(HWND window) {
    const std::wstring image = WindowProgramPath(window);
    const std::size_t cut = image.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut == 0)
        return std::string();
    // A drive's root keeps its separator: "C:" alone is the drive's current folder.
    return TextFromWide(image.substr(0, image[cut - 1] == L':' ? cut + 1 : cut));
}

// Reads the list that the player wrote to its file into `queue` (paths, titles, count), when
// the file is a regular file inside `folder` (a link out of it does not count), within
// kMaxOwnListBytes and kMaxOwnListLines, UTF-8 throughout (a byte order mark aside) without a
// NUL, and holds exactly `length` entries: the lines that are neither empty nor "#" lines, each
// with the title of an "#EXTINF:seconds,title" line right before it, and was last written no
// earlier than kOwnListStaleTicks before `asked` (the system time, as FILETIME, just before
// the player was asked to write it). Each entry's line, as it stands, goes to `lines`. False,
// and `queue` untouched, for any other file.
bool ReadOwnList(const std::string& folder, long long length, unsigned long long asked,
                 PlayerQueue& queue, std::vector<std::string>& lines) {
    std::string path = folder;
    AppendSeparator(path) += kOwnListFileName;
    std::string text;
    FileFacts facts;
    if (length < 0 ||
        ReadRegularFileBeneath(folder, path, kMaxOwnListBytes, kMaxOwnListBytes, text, facts) !=
            0 ||
        facts.stamp + kOwnListStaleTicks < asked)
        return false;
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    const std::size_t begin = text.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    if (text.find('\0') != std::string::npos || !IsUtf8Text(text))
        return false;
    std::vector<std::string> paths;
    std::vector<std::string> titles;
    std::vector<std::string> entries;
    std::string title;
    std::size_t count = 0;
    for (std::size_t start = begin; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (++count > kMaxOwnListLines)
            return false;
        std::size_t cut = end;
        if (cut > start && text[cut - 1] == '\r')
            --cut;
        const std::string line = text.substr(start, cut - start);
        start = end + 1;
        static const char kInfo[] = "#EXTINF:";
        if (line.compare(0, sizeof kInfo - 1, kInfo) == 0) {
            const std::size_t comma = line.find(',');
            title = comma == std::string::npos ? std::string() : line.substr(comma + 1);
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (static_cast<long long>(paths.size()) >= length)
            return false;
        paths.push_back(TextFromUtf8(line));
        titles.push_back(title.empty() ? std::string() : TextFromUtf8(title));
        entries.push_back(line);
        title.clear();
    }
    if (static_cast<long long>(paths.size()) != length)
        return false;
    queue.paths = std::move(paths);
    queue.titles = std::move(titles);
    lines = std::move(entries);
    return true;
}

}  // namespace

int SendTransportCommand(const std::string& playerClass, TransportCommand command) {
    const PlayerHandle player = FindPlayer(playerClass);
    HWND window = reinterpret_cast<HWND>(player);
    if (player == kNoPlayer || !IsWindow(window))
        return -1;
    LRESULT answer = 0;
    if (!HasOwnMessages(window)) {
        int appCommand = 0;
        switch (command) {
            case TransportCommand::kPlayPause:
                appCommand = kAppCommandPlayPause;
                break;
            case TransportCommand::kNext:
                appCommand = kAppCommandNextTrack;
                break;
            case TransportCommand::kPrevious:
                appCommand = kAppCommandPreviousTrack;
                break;
            case TransportCommand::kVolumeUp:
                appCommand = kAppCommandVolumeUp;
                break;
            case TransportCommand::kVolumeDown:
                appCommand = kAppCommandVolumeDown;
                break;
        }
        return Send(window, WM_APPCOMMAND, reinterpret_cast<WPARAM>(window),
                    MAKELPARAM(0, appCommand), answer)
                   ? 0
                   : -1;
    }
    switch (command) {
        case TransportCommand::kPlayPause:
            return Send(window, WM_COMMAND, kCommandPlayPause, 0, answer) ? 0 : -1;
        case TransportCommand::kNext:
            return Send(window, WM_COMMAND, kCommandNext, 0, answer) ? 0 : -1;
        case TransportCommand::kPrevious:
            return Send(window, WM_COMMAND, kCommandPrevious, 0, answer) ? 0 : -1;
        case TransportCommand::kVolumeUp:
        case TransportCommand::kVolumeDown:
            break;
    }
    if (!Send(window, WM_USER, kReadVolume, kSetVolume, answer) || answer < 0 ||
        answer > kFullVolume)
        return -1;
    const int volume = static_cast<int>(answer);
    // Winamp's scale: 255 is the whole, in whole units.
    const int stepped = static_cast<int>(SteppedVolume(
        volume, kFullVolume, kFullVolume, command == TransportCommand::kVolumeUp ? 1 : -1));
    if (stepped == volume)
        return 0;
    return Send(window, WM_USER, static_cast<WPARAM>(stepped), kSetVolume, answer) ? 0 : -1;
}

int AskNowPlaying(PlayerHandle player, const std::string& /*playerClass*/, NowPlaying& playing) {
    playing = NowPlaying();
    HWND window = reinterpret_cast<HWND>(player);
    if (player == kNoPlayer || !IsWindow(window))
        return -1;
    playing.title = WindowTitle(window);
    if (!HasOwnMessages(window))
        return 0;
    // Each answer that does not come in time stays unknown; the title is known already.
    LRESULT answer = 0;
    if (Send(window, WM_USER, 0, kAskIsPlaying, answer)) {
        playing.state = answer == 1   ? NowPlaying::State::kPlaying
                        : answer == 3 ? NowPlaying::State::kPaused
                        : answer == 0 ? NowPlaying::State::kStopped
                                      : NowPlaying::State::kUnknown;
    }
    if (Send(window, WM_USER, 0, kAskOutputTime, answer) && answer >= 0)
        playing.positionMilliseconds = answer;
    if (Send(window, WM_USER, 1, kAskOutputTime, answer) && answer >= 0)
        playing.lengthMilliseconds = static_cast<long long>(answer) * 1000;
    if (Send(window, WM_USER, kReadVolume, kSetVolume, answer) && answer >= 0 &&
        answer <= kFullVolume)
        playing.volumePercent = VolumePercent(static_cast<double>(answer), kFullVolume);
    playing.canSeek = true;
    if (Send(window, WM_USER, 0, kAskListLength, answer) && answer >= 0) {
        playing.listLength = answer;
        if (Send(window, WM_USER, 0, kAskListPosition, answer) && answer >= 0 &&
            answer < playing.listLength)
            playing.listPosition = answer;
    }
    return 0;
}

int AskNowPlayingOfClass(const std::string& playerClass, NowPlaying& playing) {
    return AskNowPlaying(FindPlayer(playerClass), playerClass, playing);
}

int SeekPlayer(const std::string& playerClass, long long seconds) {
    HWND window = OwnMessagesWindow(playerClass);
    LRESULT position = 0;
    if (!window || !Send(window, WM_USER, 0, kAskOutputTime, position) || position < 0)
        return -1;
    long long target = static_cast<long long>(position) + seconds * 1000;
    target = target < 0 ? 0 : target;
    LRESULT answer = 0;
    return Send(window, WM_USER, static_cast<WPARAM>(target), kJumpToTime, answer) && answer >= 0
               ? 0
               : -1;
}

int JumpPlayer(const std::string& playerClass, long long index, long long listLength) {
    HWND window = OwnMessagesWindow(playerClass);
    LRESULT length = 0;
    if (!window || index < 0 || index >= listLength ||
        !Send(window, WM_USER, 0, kAskListLength, length) || length != listLength)
        return -1;
    LRESULT answer = 0;
    if (!Send(window, WM_USER, static_cast<WPARAM>(index), kSetListPosition, answer))
        return -1;
    return Send(window, WM_COMMAND, kCommandPlay, 0, answer) ? 0 : -1;
}

StartWait AwaitControllable(unsigned long started, const std::string& playerClass) {
    const ULONGLONG end = GetTickCount64() + kStartWaitMilliseconds;
    // A process that cannot be opened has ended already (or was never ours to wait for).
    KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(started)));
    for (;;) {
        if (FindPlayer(playerClass) != kNoPlayer)
            return StartWait::kControllable;
        if (!process.Get() || WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0)
            return StartWait::kEnded;
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return StartWait::kTimedOut;
        // Ends early when the process does.
        WaitForSingleObject(process.Get(), 10);
    }
}

bool OffersControl(PlayerHandle player, const std::string& /*playerClass*/) {
    return player != kNoPlayer;
}

std::vector<std::string> QueueStartOptions(const std::string& /*playerPath*/) {
    return {};
}

namespace {

// AskQueue, with the list's length `knownLength` where this request was told it already (-1
// where not): one message less within the budget.
int AskQueueOfLength(const std::string& playerClass, PlayerQueue& queue, bool withList,
                     const std::vector<std::string_view>* recorded, long long knownLength) {
    queue = PlayerQueue();
    HWND window = OwnMessagesWindow(playerClass);
    LRESULT shuffle = 0;
    LRESULT repeat = 0;
    if (!window || !Send(window, WM_USER, 0, kAskShuffle, shuffle) ||
        !Send(window, WM_USER, 0, kAskRepeat, repeat))
        return -1;
    queue.canAdd = queue.canShuffle = queue.canRepeat = true;
    queue.shuffle = shuffle == 1;
    queue.repeat = repeat == 1;
    // The list is the file the player writes when asked, used only when it holds as many
    // entries as the player says its list has; a list that cannot be had leaves the rest.
    LRESULT length = static_cast<LRESULT>(knownLength);
    LRESULT position = 0;
    if (!withList || (length < 0 && !Send(window, WM_USER, 0, kAskListLength, length)) ||
        length < 0)
        return 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const unsigned long long asked =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    if (!Send(window, WM_USER, 0, kWriteList, position))
        return 0;
    const std::string folder = ProgramFolder(window);
    std::vector<std::string> lines;
    if (folder.empty() || !ReadOwnList(folder, length, asked, queue, lines))
        return 0;
    queue.hasList = queue.jumpsAsRecorded = true;
    queue.count = length;
    queue.current = position >= 0 && position < length ? position : -1;
    if (recorded && recorded->size() == lines.size()) {
        bool same = true;
        for (std::size_t i = 0; i < lines.size() && same; ++i) same = (*recorded)[i] == lines[i];
        if (same) {
            queue.sameAsRecorded = true;
            queue.paths.clear();
            queue.titles.clear();
        }
    }
    return 0;
}

}  // namespace

int AskQueue(const std::string& playerClass, PlayerQueue& queue, bool withList,
             const std::vector<std::string_view>* recorded) {
    return AskQueueOfLength(playerClass, queue, withList, recorded, -1);
}

void AskNowPlayingAndQueue(PlayerHandle player, const std::string& playerClass, NowPlaying& playing,
                           bool& control, PlayerQueue& queue, bool& queues,
                           const std::vector<std::string_view>* recorded) {
    control = AskNowPlaying(player, playerClass, playing) == 0;
    queues = AskQueueOfLength(playerClass, queue, true, recorded,
                              control ? playing.listLength : -1) == 0;
}

int AskAdditions(const std::string& playerClass, PlayerQueue& queue) {
    return AskQueue(playerClass, queue, false, nullptr);
}

int AddToQueue(const std::string& playerClass, const std::vector<std::string>& paths, bool next,
               long long* countBefore, long long* placedAt) {
    HWND window = OwnMessagesWindow(playerClass);
    if (!window || next || paths.empty())
        return -1;
    for (const std::string& path : paths) {
        std::wstring wide = WideFromText(path);
        COPYDATASTRUCT data;
        data.dwData = kEnqueueFile;
        data.cbData = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
        data.lpData = &wide[0];
        LRESULT answer = 0;
        if (!Send(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), answer))
            return -1;
    }
    if (countBefore)
        *countBefore = -1;
    if (placedAt)
        *placedAt = -1;
    return 0;
}

int RemoveFromQueue(const std::string& /*playerClass*/, long long /*index*/) {
    return -1;
}

int PlayQueueEntry(const std::string& /*playerClass*/, long long /*index*/) {
    // Its entries are played as the recorded list's are (jumpsAsRecorded): JumpPlayer, after
    // the checks of app/play_list.h.
    return -1;
}

namespace {

int SetFlag(const std::string& playerClass, LPARAM question, bool on) {
    HWND window = OwnMessagesWindow(playerClass);
    LRESULT answer = 0;
    return window && Send(window, WM_USER, on ? 1 : 0, question, answer) ? 0 : -1;
}

}  // namespace

int SetShuffle(const std::string& playerClass, bool on) {
    return SetFlag(playerClass, kSetShuffle, on);
}

int SetRepeat(const std::string& playerClass, bool on) {
    return SetFlag(playerClass, kSetRepeat, on);
}
