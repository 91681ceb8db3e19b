// The control page.
#pragma once

#include <string>

struct NowPlaying;

// Appends the sentence that says whether the player runs, the state in bold ("起動中" or
// "起動していません"). The control page and the remote screen say it alike.
void AppendPlayerState(std::string& page, bool running);

// Appends what plays, every value HTML-escaped, each part only where known and one blank
// between them: the state in bold ("再生中", "一時停止中", "停止中"), the artist(s) and the
// title joined by " - ", the position and length as m:ss ("1:23 / 4:05"), the volume
// ("音量 50%"). The control page's row and the remote screen show it alike.
void AppendNowPlayingText(std::string& page, const NowPlaying& playing);

// Writes the whole control page into the response body and flushes the response (its language
// and head are the entry's). When memory
// runs short while the page is built, the error page goes out alone and the process ends with
// exit code 1, as when the body cannot grow. Returns 0.
int ShowPage();

// Appends the page foot of the program's pages (contact, program name, version, rights) to the
// response body.
void PrintPageFoot();
