// Runs command lines through the interpreter and collects what they print.
#pragma once

#include <string>
#include <vector>

#include "commands/mmi.h"
#include "support/test_console.h"

inline int mmi_run(const std::string& text) {
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    return mmi_execute_line(line.data());
}

// What the line printed, oldest first, joined.
inline std::string mmi_printed(RecordingConsole& console, const std::string& text) {
    std::size_t before = console.lines().size();
    mmi_run(text);
    auto lines = console.lines();
    std::string out;
    for (std::size_t i = before; i < lines.size(); ++i) out += lines[i];
    return out;
}
