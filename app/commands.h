// The command handlers, the rows of the entry's command table (app/entry.cpp). Each reads the
// form table and returns 0 when it did what its word asks, -1 when it did not (os/result.h).
// A failure the server's log should keep is said (app/said.h), and the entry writes it as one
// line; a -1 with nothing said is a request refused as the contract below says (a field absent
// or out of range, a path that may not be taken), for which no line is written.
#pragma once

// Asks the running player to close. 0 when none runs or it closed; -1 (said) when it is still
// running after the wait.
int DoStop();
// Send one command to the running player (player/transport.h). 0 when the player took it, -1
// (said) when none runs or it offers no control; nothing else changes either way.
int DoPause();    // pause / resume
int DoNext();     // next track
int DoPrev();     // previous track
int DoVolUp();    // volume up a tenth of the whole
int DoVolDown();  // volume down a tenth
// The remote screen's commands (app/remote_commands.cpp). Each does nothing (-1) unless its
// field is there once, as a whole decimal number in range (an optional "-", digits, nothing
// else).
int DoSeek();  // BY, -3600 to 3600: moves the player by that many seconds (SeekPlayer)
// AT, an entry of the recorded list (tunlet.m3u8) that may be played: the player jumps to it
// in its own list when that is the recorded one (JumpPlayer), else it is started anew, as the
// only player of its class (StartForControl, app/play.h): a player told where to begin
// (IsMpvProgram) with every playable entry and "--playlist-start=N", N the entry's place
// among them; any other with the playable entries from AT to the end. The recorded list stays
// whole. Entries that do not fit the argument list go, from AT on, through kTailPlaylistPath.
int DoJump();
// Store one form field as a setting. 0 when it was stored and saved; -1 when the field is
// absent, the value was refused (CIniFile::Set) or the save failed.
int DoChange();   // CFOLDER -> currentFolder (not when outside the rootFolder), then the working
                  // folder is fetched again
int DoExt();      // EXT -> extension
int DoCfPath();   // PATH -> ppath
int DoCfOpt();    // OPT -> popt
int DoCfClass();  // CLASS -> pclass
// Opens the first selected folder, or starts the player on the selected entries, each joined to
// the current folder as the file system resolves it (so every path the player gets is absolute).
// -1 when nothing is selected, the folder cannot be formed, or a joined path does not fit, is no
// bare name of a regular file or lies outside the rootFolder (nothing changes, no player
// starts; nothing selected is said, app/said.h); 0 when a folder was opened; otherwise the
// result of StartForControl (app/play.h), which waits until the player can be controlled.
// With the field ALL the selection is ignored: every file the page lists for the current folder
// goes, each once, by its resolved path, into tunlet.m3u8 (replaced whole), and the player
// starts with the option words and that file's full path; -1 (no player, the old playlist kept)
// when the page lists no file (said: nothing playable), a listed path does not fit or the
// playlist cannot be written.
int DoPlay();
// The queue's commands (app/queue_commands.cpp), on the running player's own list
// (player/queue.h); after a change tunlet.m3u8 records the player's list as it then is. Each
// returns 0 when the player took it, -1 when nothing changed (no such player, a refused
// choice, a field out of range).
int DoAdd();       // the play form's choice (ChosenFiles: the selection, or ALL) appended
int DoPlayNext();  // the same choice, right after the entry playing now
int DoRemove();    // AT, an entry of the player's list, removed
int DoShuffle();   // shuffle turned to the other state than the player reports
int DoRepeat();    // repeat of the whole list, likewise
