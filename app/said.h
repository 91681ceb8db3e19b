// What a press says when it did not do what was asked: one word of tunlet's on the redirect
// (`Location: tunlet.exe?said+WORD`, or `tunlet.exe?remote+said+WORD` back to the remote
// screen), read back from the query of the page that follows and shown there as one sentence
// in its language. Nothing is stored: the words are the whole message, so a reload shows the
// same sentence and the plain page stays as it is. Each word is ASCII letters and digits:
//   noselection   nothing was selected
//   noplayable    the folder lists no file to play
//   notfound      the player could not be started: no such file
//   notexec       the player could not be started: no program that can be run
//   nostart+CODE  the player could not be started: the system's error CODE (decimal)
//   ended         the player started and ended at once
//   refused       a chosen entry is no file to play (a folder, a name with a separator, not a
//                 regular file, gone)
//   notlisted     the entry asked for is not in the list (out of range, or not a number)
//   nottaken      the running player did not take the command (no player that can, or its
//                 socket or bus missing, refusing, answering late or answering garbage)
#pragma once

#include <string>
#include <vector>

// A command's failure, said once per request (the first one counts): kept for the redirect
// and for the one line the entry writes to standard error (WriteSaidFailure). `playerPath` is
// the setting as the page shows it; `error` is StartPlayer's, and `searched` the places its
// search looked in when it found no file (named in the log line only).
void SayNothingSelected();
void SayNothingPlayable();
void SayStartFailed(const std::string& playerPath, int error,
                    const std::vector<std::string>& searched = {});
void SayPlayerEnded(const std::string& playerPath);
// The queue's and the list's failures; the log line names the command's word.
void SayRefusedChoice();
void SayNotInList();
void SayPlayerDidNotTake();
// A failure that has no word of its own on the redirect (the page shows what it shows): `what`
// is for the log line alone.
void SayFailed(const std::string& what);

// Writes the failure this request said, if any, as one line to standard error, for the web
// server's error log: "tunlet: WORD: WHAT", `word` the command's (the table's own, not the
// visitor's), WHAT what failed, each control byte of it as \xNN.
void WriteSaidFailure(const char* word);

// "+said+WORD" (with "+CODE" for nostart) for the failure this request said, to follow the
// place of the redirect; empty when it said none.
std::string SaidQuerySuffix();

// Takes the request's query words that follow "said" as what the page shows. Anything but the
// words above (an unknown word, a code that is no decimal number up to 4294967295, words too
// many) shows nothing.
void ReadSaid(const std::vector<std::string>& words);

// Appends the sentence of the words read, as a paragraph of its own in bold (no line end);
// nothing when none were read.
void AppendSaidSentence(std::string& page);
