// The pieces of the play command, apart so that their limits can be tested without a player.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The player's argument list has this many slots, its terminating null included: the player
// path, the option words, the selected entries, the null. The null is not held in the vector
// that StartPlayer takes, but it is counted.
constexpr std::size_t kArgumentSlots = 255;
// Option words are put only into slots below this one, so the last slot stays free.
constexpr std::size_t kOptionSlotEnd = kArgumentSlots - 1;
// The two bytes that open every value of the page's FILE list: "F:" for a folder entry, "M:"
// for a file entry.
constexpr std::size_t kEntryPrefixBytes = 2;

// Answers the value of the form field named exactly `name`, or null when it is absent.
using FormLookup = std::function<const char*(const char* name)>;

// The start of the argument list: `playerPath`, then the words of `options` cut at blanks
// (0x20) only (a run of blanks counts as one, blanks at either end give no empty word, a tab
// belongs to its word), as many as fit below kOptionSlotEnd; further words are dropped.
std::vector<std::string> StartArgumentList(const std::string& playerPath,
                                           const std::string& options);

// The selected entries' values, prefix included, in form order: the field "FILE" alone when
// it exists, otherwise "FILE0", "FILE1", ... up to the first absent one. An entry is taken
// only while the list, which already holds `usedSlots` slots, keeps a slot free after it for
// the null. A value shorter than its prefix names nothing and is skipped: it takes no slot
// and does not end the numbered run.
std::vector<std::string> SelectedEntries(const FormLookup& lookup, std::size_t usedSlots);

// Starts the player of the working settings with `arguments` (StartArgumentList and what
// follows it) as the only player of its class, and answers once it can be controlled, so that
// the page after the press shows the row of what plays: AwaitControllable's wait
// (player/transport.h), at most kStartWaitMilliseconds. A player of the class that was running
// and offered no control is taken for one that never will: then the new one is not waited for,
// so such a player costs the wait only on its first start. A start that fails is said with its
// cause (app/said.h); so is a player that ended within the wait when none of its class runs
// after it. 0 when the player was started (even if it then ended), -1 otherwise.
int StartForControl(const std::vector<std::string>& arguments);
// The files the play form chose, for the queue: with the field ALL every file the page lists
// for the current folder, as the whole-folder play takes them; else the selected entries, each
// joined to the current folder as play joins it; with the field FOUND the one file a search
// result names, checked again as its play checks it. 0 and `paths` (code page 932 full paths,
// in order); -1 (and `paths` untouched) when nothing is chosen (said, app/said.h, as play says
// it), an entry is a folder, or a path is refused as play refuses it.
int ChosenFiles(std::vector<std::string>& paths);
