// main() of the test programs: the station's hooks are installed first, as
// every program of the station does, so the tests see the areas wired
// together as they run.
#include <gtest/gtest.h>

#include "station/wiring.h"

int main(int argc, char** argv) {
    station_wire();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
