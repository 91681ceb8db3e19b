#include "player/volume.h"

double SteppedVolume(double volume, double whole, int units, int direction) {
    if (direction > 0 && volume >= whole)
        return volume;
    double stepped = volume + direction * (whole / 10);
    stepped = stepped > whole ? whole : stepped < 0 ? 0 : stepped;
    // Rounded by adding a half and dropping the fraction: the value is never negative here.
    const long long parts = static_cast<long long>(stepped * units / whole + 0.5);
    return static_cast<double>(parts) * whole / units;
}

int VolumePercent(double volume, double whole) {
    return static_cast<int>(volume * 100 / whole + 0.5);
}
