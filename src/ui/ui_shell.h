// Opening a document or starting a program the way the desktop's shell
// does, for the Help menu's quick-start document and message program.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Opens file (relative to the working directory): a program is started
// with no parameters, any other file goes to the desktop's viewer for its
// type. False when the file is missing or nothing could open it (the
// caller tells the operator).
bool ui_shell_open(const std::string& file);

// Replaces what ui_shell_open does (tests); an empty function restores it.
void ui_set_shell_opener(std::function<void(const std::string&)> opener);

// The operator's guide shipped with the program ("operator-guide.md"): in
// the working directory (where run.sh installs it beside the station's
// files), beside the program, or in the source tree's docs/ above a build
// folder. Empty when none is found.
std::string ui_operator_guide_path();
// Where ui_operator_guide_path looks, in order (for the notice).
std::vector<std::string> ui_operator_guide_places();
