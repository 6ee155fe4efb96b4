// The station without its window: the console goes to standard output,
// lines on standard input run through the text command interpreter, and
// the station runs until SIGINT or SIGTERM (the end of its input does not
// stop it).
#pragma once

// Sees each input line first; true when it took the line, which then does
// not reach the command interpreter. Runs on the input thread.
using HeadlessLineHook = bool (*)(const char* line);

// Runs the station to its end; the exit status.
int headless_main(int argc, char** argv, HeadlessLineHook hook);
