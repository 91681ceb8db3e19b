// The volume rule of the transport commands, once for every player's own scale: MPRIS gives
// the volume as a fraction (1 is the whole, more is allowed), Winamp as 0 to 255.
#pragma once

// The volume that one step leaves: `direction` +1 raises `volume` by a tenth of `whole`, -1
// lowers it by a tenth, within none and the whole; the result is rounded to the nearest of the
// `units` equal parts of the whole (MPRIS: a thousandth, so that ten steps from a whole tenth
// land on whole tenths; Winamp: one of its 255). A volume already past the whole is not lowered
// by a step up: it stays as it is.
double SteppedVolume(double volume, double whole, int units, int direction);

// `volume` in percent of `whole`, rounded to the nearest.
int VolumePercent(double volume, double whole);
