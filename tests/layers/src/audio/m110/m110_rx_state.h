#pragma once

struct Receiver {
    int state = 0;
};
