#include "player/volume.h"

#include <gtest/gtest.h>

namespace {

TEST(Volume, StepsByATenthWithinNoneAndTheWhole) {
    struct Case {
        double volume, whole;
        int units, direction;
        double expected;
    };
    const Case cases[] = {
        // MPRIS: a fraction, held to thousandths.
        {0.5, 1, 1000, 1, 0.6},
        {0.5, 1, 1000, -1, 0.4},
        {0.95, 1, 1000, 1, 1},
        {0.05, 1, 1000, -1, 0},
        {0, 1, 1000, -1, 0},
        {1, 1, 1000, 1, 1},
        {0.3333, 1, 1000, 1, 0.433},
        // Past the whole (MPRIS allows it): a step up leaves it, a step down comes to the whole.
        {1.5, 1, 1000, 1, 1.5},
        {1.5, 1, 1000, -1, 1},
        // Winamp: 0 to 255, held to whole units.
        {0, 255, 255, 1, 26},
        {128, 255, 255, -1, 103},
        {250, 255, 255, 1, 255},
        {255, 255, 255, 1, 255},
        {10, 255, 255, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " of " << c.whole << " by " << c.direction);
        EXPECT_EQ(SteppedVolume(c.volume, c.whole, c.units, c.direction), c.expected);
    }
}

TEST(Volume, TenStepsFromNoneLandOnWholeTenths) {
    double volume = 0;
    for (int step = 1; step <= 10; ++step) {
        volume = SteppedVolume(volume, 1, 1000, 1);
        EXPECT_EQ(volume, step / 10.0) << step;
    }
    for (int step = 9; step >= 0; --step) {
        volume = SteppedVolume(volume, 1, 1000, -1);
        EXPECT_EQ(volume, step / 10.0) << step;
    }
}

TEST(Volume, WinampStepsAsTenfoldIntegers) {
    // The integer rule the Winamp scale has always used: (10v +- 255 + 5) / 10 within 0..2550.
    for (int volume = 0; volume <= 255; ++volume) {
        for (int direction : {1, -1}) {
            int tenfold = volume * 10 + direction * 255;
            tenfold = tenfold < 0 ? 0 : tenfold > 2550 ? 2550 : tenfold;
            EXPECT_EQ(SteppedVolume(volume, 255, 255, direction), (tenfold + 5) / 10)
                << volume << " " << direction;
        }
        EXPECT_EQ(VolumePercent(volume, 255), (volume * 100 + 127) / 255) << volume;
    }
}

TEST(Volume, PercentRoundsToTheNearest) {
    EXPECT_EQ(VolumePercent(0.42, 1), 42);
    EXPECT_EQ(VolumePercent(0.425, 1), 43);
    EXPECT_EQ(VolumePercent(1.5, 1), 150);
    EXPECT_EQ(VolumePercent(0, 1), 0);
    EXPECT_EQ(VolumePercent(255, 255), 100);
}

}  // namespace
