/*
 * Filters typed characters and applies them to the composed string, each accepted one adding two
 * codes, itself and the mark.
 */
#include "ale/coding/amd_entry.h"

#include "core/ale_chars.h"

AmdEntryAction amd_entry_filter(int ch, int* code) {
    if (ch == kAmdBackspace) return AMD_ENTRY_BACKSPACE;
    if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
    // The range is tested first, so ale_char_is_expanded sees only 0 to 0x7F.
    if (ch < 0 || ch > 0x7F || !ale_char_is_expanded(ch)) return AMD_ENTRY_DROP;
    if (code != nullptr) *code = ch;
    return AMD_ENTRY_APPEND;
}

bool amd_entry_key(std::string& composed, int ch) {
    int code = 0;
    switch (amd_entry_filter(ch, &code)) {
        case AMD_ENTRY_APPEND:
            composed += static_cast<char>(code);
            composed += static_cast<char>(kAmdTypedMark);
            return true;
        case AMD_ENTRY_BACKSPACE:
            // Nothing to remove counts as no change, and pop_back on an empty string is undefined.
            if (composed.empty()) return false;
            composed.pop_back();
            return true;
        default: return false;
    }
}
