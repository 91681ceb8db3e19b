// The remote screen, tunlet.exe?remote: for the phone in the hand.
#pragma once

// Writes the whole remote screen and flushes the response: the player's status with the stop
// button; the cover (only when there is one); what plays; previous, pause and next; the seek
// buttons (where the player can seek); the volume buttons; the recorded list, its playing
// entry marked, each playable entry with a button that plays from it; a link to the control
// page. While a player runs the page refreshes itself just after the track's end (at least 2
// and at most 30 seconds on; 30 when that end is not known). Every form comes back here
// (BACK=remote). The response's language and head are the entry's. Returns 0.
int ShowRemotePage();
