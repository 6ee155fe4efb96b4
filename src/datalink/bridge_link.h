// The station's one FED-STD-1052 data link, for the bridge and its tests.
#pragma once

#include "datalink/fs1052/fs1052.h"

Fs1052Link& bridge_link();
