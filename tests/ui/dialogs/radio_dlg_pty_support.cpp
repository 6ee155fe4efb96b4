// The radio tests' pseudo-terminal, built into the window tests as well so
// that a dialog's radio commands are read off a real serial line.
#include "radio/pty_support.cpp"  // NOLINT(bugprone-suspicious-include): one source for both test programs
