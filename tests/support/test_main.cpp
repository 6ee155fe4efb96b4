// main() of the test programs: the station's hooks are installed first, as
// every program of the station does, so the tests see the areas wired
// together as they run. Every temporary file goes under one folder of the
// process's own, removed at the end (support/scratch.h).
#include <gtest/gtest.h>

#include "station/wiring.h"
#include "support/scratch.h"

int main(int argc, char** argv) {
    test_scratch_setup(argc, argv);
    station_wire();
    testing::InitGoogleTest(&argc, argv);
    test_scratch_listen();
    return test_scratch_end(RUN_ALL_TESTS());
}
