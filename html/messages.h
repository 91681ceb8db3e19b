// Every text that tunlet shows a visitor, in each language it speaks: the control page, the
// page frame, the error page and the plain-text refusals. The texts themselves live in one
// table (html/messages.cpp); a third language is one more column there and one more Language.
#pragma once

#include <cstddef>

// The languages of the table, in the order of its columns. The first is the default: Japanese,
// the page as it has always been, which a request gets unless it asks for another.
enum class Language : unsigned char {
    kJapanese,
    kEnglish,
};
constexpr std::size_t kLanguageCount = 2;
constexpr Language kDefaultLanguage = Language::kJapanese;
// The language of a visitor whose browser asks for none of the table's.
constexpr Language kFallbackLanguage = Language::kEnglish;

// The language's tag as HTTP and HTML name it: "ja", "en".
const char* LanguageTag(Language language);

// One text of the table. Where a text stands is said beside it in the table.
enum class Message : unsigned char {
    // The control page.
    kPlayerIs,
    kRunning,
    kNotRunning,
    kPlayerIsEnd,
    kStop,
    kCurrentFolder,
    kChange,
    kFileList,
    kPlayAll,
    kPlayOrOpen,
    kPatterns,
    kSettings,
    kPlayerPath,
    kPlayerClass,
    kPlayerOptions,
    // The row of what plays.
    kPlaying,
    kPaused,
    kStopped,
    kVolume,
    kPrevious,
    kPlayPause,
    kNext,
    kVolumeDown,
    kVolumeUp,
    // The link from the row of what plays to the remote screen.
    kRemoteLink,
    // The remote screen.
    kRemoteTitle,
    kBack30,
    kBack10,
    kForward10,
    kForward30,
    kPlayList,
    kPlayFromHere,
    kFolderLink,
    // The lines under the control page's title when a protective key of tunlet.ini cannot be
    // read, each in bold in its own paragraph.
    kRootUnreadable,
    kFixedPlayerUnreadable,
    // In place of both when tunlet.ini is no text at all (UTF-16, NUL bytes); and the line
    // naming the first line of tunlet.ini that is no text of its form, around its number.
    kIniNotText,
    kIniBadLineLead,
    kIniBadLineEnd,
    // The page foot.
    kCommentsLead,
    kCommentsEnd,
    // The error page.
    kErrorTitleEnd,
    kOutOfMemory,
    // The plain-text refusals, each one sentence ending in "\n".
    kRefusedSameSite,
    kRefusedCrossSite,
    kRefusedUnknownSite,
    kRefusedNullOrigin,
    kRefusedUnreadableOrigin,
    kRefusedNoHost,
    kRefusedOtherOrigin,
    kRefusedFixedPlayer,
    kRefusedFixedPlayerUnreadable,
    kRefusedRootUnreadable,
    // A body above the bound (413), and a command that waited too long for the settings
    // lock (503).
    kRefusedBodyTooLarge,
    kRefusedLockHeld,
    // The answer for a cover when no picture is known (404).
    kNoPicture,
    // The line under the control page's status while no player runs and the program's user has
    // no desktop session, or another user's (player/session.h).
    kNoSession,
    kOtherUsersSession,
    // The search: its field (control page, remote screen, its own page), each result's buttons,
    // and the sentences of its page.
    kSearch,
    kSearchTitle,
    kSearchPlay,
    kSearchFolder,
    kSearchFoundCount,
    kSearchNothing,
    kSearchMoreResults,
    kSearchDepthMet,
    kSearchEntriesMet,
    kSearchTimeMet,
    kSearchUnreadable,
    kSearchUnusable,
    kSearchBack,
    // What a press did not do, one sentence on the page that follows it (app/said.h). The
    // start's failure is the lead, the reason, the end, then what to set.
    kSaidNothingSelected,
    kSaidNothingPlayable,
    kSaidNotStartedLead,
    kSaidNotFound,
    kSaidNotExecutable,
    kSaidNotStartedEnd,
    kSaidSetPlayerPath,
    kSaidPlayerEnded,
    // The queue: the play form's buttons while the player takes additions, and the remote
    // screen's toggles (each showing its state) and the button of an entry.
    kAdd,
    kPlayNext,
    kAddAll,
    kRemove,
    kShuffleOn,
    kShuffleOff,
    kRepeatOn,
    kRepeatOff,
    // What a press of the queue or the list did not do (app/said.h).
    kSaidRefusedChoice,
    kSaidNotInList,
    kSaidPlayerDidNotTake,
    kCount
};
constexpr std::size_t kMessageCount = static_cast<std::size_t>(Message::kCount);

// The text of `message` in `language`, as the page's code page 932 bytes; never null.
const char* MessageText(Message message, Language language);
