// Bytes as the tests compare them: upper-case hexadecimal, one blank
// between bytes ("FE FE 6A E0 05 00 05 07 14 00 FD").
#pragma once

#include <string>
#include <vector>

std::string wire_hex(const std::string& bytes);
// The timeline with every "<PORT> write <bytes>" shown as "<PORT> <hex>";
// other entries as they are.
std::vector<std::string> wire_timeline();
// Lets the CAT queue's pacing timer release every queued command (at most
// a few seconds of simulated ticks).
void wire_drain_cat();
