#include "radio/radio.h"
#include "core/timer.h"
