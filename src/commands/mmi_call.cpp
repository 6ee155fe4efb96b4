// Call and message commands: CALL, CLEAR, AMD, GLOBAL and SELECTIVE
// allcalls and anycalls. Each posts one ApiEvent for the engine thread.
#include <cstring>

#include "commands/mmi.h"
#include "core/ale_chars.h"
#include "core/con.h"
#include "core/evt.h"

namespace {

constexpr int kTextRoom = 91;  // 90 characters and a terminator
constexpr int kMaxText = 90;

// Every address is checked before anything is posted: a longer token is
// refused rather than cut into a different address.
bool addresses_ok(char** tokens, int first, int last) {
    for (int i = first; i <= last; ++i)
        if (!mmi_checked_address(tokens[i])) return false;
    return true;
}

void copy_addresses(ApiEvent* ev, char** tokens, int first, int last) {
    int n = 0;
    for (int i = first; i <= last && n < kApiParams; ++i, ++n) std::strcpy(ev->params[n], tokens[i]);
    ev->param_count = n;
}

void set_text(ApiEvent* ev, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(kMaxText)) n = kMaxText;
    char* out = ev->payload();
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    out[n] = '\0';
    ev->payload_length = static_cast<int>(n);
}

void call_or_clear(char** tokens, int count, int type) {
    if (count < 2) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (!addresses_ok(tokens, 1, count - 1)) return;
    ApiEvent* ev = evt_alloc(0);
    if (!ev) return;
    copy_addresses(ev, tokens, 1, count - 1);
    ev->type = type;
    evt_post_wait(ev);
}

// Token 1 is ALLCALL or ANYCALL; the event is freed on a bad word.
bool choose_call_kind(ApiEvent* ev, char** tokens, int allcall_type, int anycall_type) {
    switch (mmi_lookup_keyword(tokens[1])) {
        case MMI_KW_ALLCALL: ev->type = allcall_type; return true;
        case MMI_KW_ANYCALL: ev->type = anycall_type; return true;
        case MMI_AMBIGUOUS:
            evt_free(ev);
            mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[1]);
            return false;
        default:
            evt_free(ev);
            mmi_record_error(MMI_ERR_SYNTAX, tokens[1]);
            return false;
    }
}

}  // namespace

void mmi_cmd_call(char** tokens, int count) { call_or_clear(tokens, count, API_CALL); }

void mmi_cmd_clear(char** tokens, int count) { call_or_clear(tokens, count, API_CLEAR); }

void mmi_cmd_amd(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (!addresses_ok(tokens, 1, count - 2)) return;
    ApiEvent* ev = evt_alloc(kTextRoom);
    if (!ev) return;
    copy_addresses(ev, tokens, 1, count - 2);
    ev->type = API_AMD;
    set_text(ev, tokens[count - 1]);
    evt_post_wait(ev);
}

void mmi_cmd_global(char** tokens, int count) {
    if (count < 3) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    ApiEvent* ev = evt_alloc(kTextRoom);
    if (!ev) return;
    if (!choose_call_kind(ev, tokens, API_GLOBAL_ALLCALL, API_GLOBAL_ANYCALL)) return;
    if (!mmi_checked_number(tokens[2], "CHANNEL", 0, 256, &ev->id)) return evt_free(ev);
    if (ev->type == API_GLOBAL_ALLCALL && count == 4) set_text(ev, tokens[3]);
    evt_post_wait(ev);
}

void mmi_cmd_selective(char** tokens, int count) {
    if (count < 4) {
        mmi_record_error(MMI_ERR_PARAMS, nullptr);
        return;
    }
    if (std::strlen(tokens[2]) > 2 || !ale_address_is_valid(tokens[2])) {
        con_print("* A SELECTOR IS 1 OR 2 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: %s\n", tokens[2]);
        mmi_refuse();
        return;
    }
    ApiEvent* ev = evt_alloc(kTextRoom);
    if (!ev) return;
    std::strcpy(ev->params[0], tokens[2]);
    ev->param_count = 1;
    if (!choose_call_kind(ev, tokens, API_SELECTIVE_ALLCALL, API_SELECTIVE_ANYCALL)) return;
    if (!mmi_checked_number(tokens[3], "CHANNEL", 0, 256, &ev->id)) return evt_free(ev);
    if (ev->type == API_SELECTIVE_ALLCALL && count == 5) set_text(ev, tokens[4]);
    evt_post_wait(ev);
}
