// For a process a test starts: called in the child right after fork(),
// before exec, it makes the child die with the test process (SIGKILL when
// the parent goes, by a time-out's kill or a crash as well as by its end),
// so that no station, simulator or rig program is left on the air. A
// parent already gone before the signal was asked for is caught by its
// pid: the child then ends at once. The signal follows the thread that
// forked, so fork from the test's own thread (as the tests do), not from a
// thread that ends before the child should.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

inline void test_child_dies_with_parent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
}
