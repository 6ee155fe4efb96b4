// Stopping a simulator tool that a test started: as an operator would,
// with SIGTERM, and never waiting without end. Under ThreadSanitizer a
// signal reaches the tool's handler only when the sanitizer lets it through,
// and one test once waited twelve minutes for a tool that had not seen its
// one SIGTERM: the stop is sent again each second until the tool ends, and
// a tool still running after the limit is killed and fails the test.
#pragma once

#include <sys/types.h>

#include <string>

// Sends SIGTERM to `pid` until it ends (each second), at most `limit_s`
// seconds; then SIGKILL and a test failure. Returns its wait status.
int chansim_tool_stop(pid_t pid, int limit_s = 60);

// Reads `fd` into `out` until its end or until `until` appears in it (the
// text read so far included), at most `limit_s` seconds; returns whether
// it ended that way rather than by the limit.
bool chansim_tool_read(int fd, std::string& out, const char* until, int limit_s = 120);
