// The tests' serial-line shim (serial_line_shim_support.cpp): on by
// default; a test of the plain pseudo-terminal turns it off meanwhile.
#pragma once

void serial_line_shim_enable(bool on);
