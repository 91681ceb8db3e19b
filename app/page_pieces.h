// The pieces the control page and the remote screen both show, written alike on both: the
// player's state, what plays, the transport buttons, a submit button, the page foot.
#pragma once

#include <string>

#include "html/messages.h"

struct NowPlaying;

// The program's name and version as the pages show them (heading, title, foot).
extern const char* const kProgramName;
extern const char* const kVersion;

// A button of the player's transport: the command it posts, its field name, its caption.
struct TransportButton {
    const char* command;
    const char* name;
    Message caption;
};
// Previous, pause, next, volume down, volume up, in the order the control page shows them.
extern const TransportButton kTransportButtons[5];

// Appends the submit button `<INPUT type="SUBMIT" name="NAME" value="CAPTION">`, the caption in
// the response's language.
void AppendSubmit(std::string& page, const char* name, Message caption);

// Appends one button in a form of its own that posts to tunlet.exe?COMMAND:
// `<FORM action="tunlet.exe?COMMAND" method="POST"ATTRIBUTES>FIELDS<INPUT ...></FORM>` and a
// line end. `attributes` follow the method as given (each with its leading blank), `fields`
// (hidden fields, markup as given) come before the button.
void AppendButtonForm(std::string& page, const char* command, const char* attributes,
                      const std::string& fields, const char* name, Message caption);

// Appends the sentence that says whether the player runs, the state in bold ("起動中" or
// "起動していません").
void AppendPlayerState(std::string& page, bool running);

// Appends what plays, every value HTML-escaped, each part only where known and one blank
// between them: the state in bold ("再生中", "一時停止中", "停止中"), the artist(s) and the
// title joined by " - ", the position and length as m:ss ("1:23 / 4:05"), the volume
// ("音量 50%").
void AppendNowPlayingText(std::string& page, const NowPlaying& playing);

// Appends the page foot of the program's pages (contact, program name, version, rights) to the
// response body.
void PrintPageFoot();
