// The station without its window, driven through its standard input.
#include "headless.h"

int main(int argc, char** argv) { return headless_main(argc, argv, nullptr); }
