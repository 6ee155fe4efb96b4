// Text command interpreter: tokeniser, keyword lookup, dispatch and the
// DTM/DBM text mode.
#include "commands/mmi.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "commands/qrg.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/con_report.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/timer.h"
#include "platform/plat_sync.h"

namespace {

struct MmiKeyword {
    char keyword[16];
    MmiKeywordCode code;
};

// In the table's own order; lookup compares every entry before "END".
constexpr std::array<MmiKeyword, 89> kKeywords{{
    {"LIST", MMI_KW_LIST},
    {"QUIT", MMI_KW_QUIT},
    {"EXIT", MMI_KW_EXIT},
    {"CHANNELS", MMI_KW_CHANNELS},
    {"OWN", MMI_KW_OWN},
    {"OTHER", MMI_KW_OTHER},
    {"NET", MMI_KW_NET},
    {"ADD", MMI_KW_ADD},
    {"DELETE", MMI_KW_DELETE},
    {"CALL", MMI_KW_CALL},
    {"CLEAR", MMI_KW_CLEAR},
    {"HELP", MMI_KW_HELP},
    {"SAVE", MMI_KW_SAVE},
    {"LOAD", MMI_KW_LOAD},
    {"KILL", MMI_KW_KILL},
    {"SET", MMI_KW_SET},
    {"GROUP", MMI_KW_GROUP},
    {"RADIO", MMI_KW_RADIO},
    {"ICOM", MMI_KW_ICOM},
    {"SGC2000", MMI_KW_SGC2000},
    {"KENWOOD", MMI_KW_KENWOOD},
    {"AMD", MMI_KW_AMD},
    {"MYADDRESS", MMI_KW_MYADDRESS},
    {"OPTIONS", MMI_KW_OPTIONS},
    {"SERRORS", MMI_KW_SERRORS},
    {"SVOTES", MMI_KW_SVOTES},
    {"FERRORS", MMI_KW_FERRORS},
    {"FVOTES", MMI_KW_FVOTES},
    {"DATABASE", MMI_KW_DATABASE},
    {"CONFIG", MMI_KW_CONFIG},
    {"STOP", MMI_KW_STOP},
    {"START", MMI_KW_START},
    {"SCANNING", MMI_KW_SCANNING},
    {"RESET", MMI_KW_RESET},
    {"INACTIVITY", MMI_KW_INACTIVITY},
    {"DWELL", MMI_KW_DWELL},
    {"SOUNDING", MMI_KW_SOUNDING},
    {"ALLCALL", MMI_KW_ALLCALL},
    {"ANYCALL", MMI_KW_ANYCALL},
    {"SELECTIVE", MMI_KW_SELECTIVE},
    {"GLOBAL", MMI_KW_GLOBAL},
    {"LINKED", MMI_KW_LINKED},
    {"STATUS", MMI_KW_STATUS},
    {"KEYS", MMI_KW_KEYS},
    {"ON", MMI_KW_ON},
    {"OFF", MMI_KW_OFF},
    {"VOICE", MMI_KW_VOICE},
    {"MANUAL", MMI_KW_MANUAL},
    {"AUTO", MMI_KW_AUTO},
    {"ENABLE", MMI_KW_ENABLE},
    {"DISABLE", MMI_KW_DISABLE},
    {"POLL", MMI_KW_POLL},
    {"GPS", MMI_KW_GPS},
    {"SELF", MMI_KW_SELF},
    {"LQA", MMI_KW_LQA},
    {"DISPLAY", MMI_KW_DISPLAY},
    {"ECHO", MMI_KW_ECHO},
    {"BELLS", MMI_KW_BELLS},
    {"IS", MMI_KW_IS},
    {"MOTD", MMI_KW_MOTD},
    {"PTTD", MMI_KW_PTTD},
    {"SCL", MMI_KW_SCL},
    {"TRACE", MMI_KW_TRACE},
    {"DATE", MMI_KW_DATE},
    {"DTM", MMI_KW_DTM},
    {"DBM", MMI_KW_DBM},
    {"ARQ", MMI_KW_ARQ},
    {"BROADCAST", MMI_KW_BROADCAST},
    {"RETRIES", MMI_KW_RETRIES},
    {"MODE", MMI_KW_MODE},
    {"TIMEOUT", MMI_KW_TIMEOUT},
    {"RESOUND", MMI_KW_RESOUND},
    {"UPLOAD", MMI_KW_UPLOAD},
    {"RXMODE", MMI_KW_RXMODE},
    {"TXMODE", MMI_KW_TXMODE},
    {"RXFREQ", MMI_KW_RXFREQ},
    {"TXFREQ", MMI_KW_TXFREQ},
    {"LP", MMI_KW_LP},
    {"AL0", MMI_KW_AL0},
    {"AL1", MMI_KW_AL1},
    {"AL2", MMI_KW_AL2},
    {"AL3", MMI_KW_AL3},
    {"AL4", MMI_KW_AL4},
    {"DCD", MMI_KW_DCD},
    {"TXAL", MMI_KW_TXAL},
    {"RXAL", MMI_KW_RXAL},
    {"MXAL", MMI_KW_MXAL},
    {"SCANGROUP", MMI_KW_SCANGROUP},
    {"END", MMI_NONE},
}};
static_assert(kKeywords.back().code == MMI_NONE, "the table ends with END");

// Lines from the GUI thread and the TCP command thread run one after
// another; nested lines (command files) run on the outer line's thread.
CriticalSection g_line_lock;

MmiErrorKind g_error = MMI_ERR_NONE;
const char* g_error_token = "";
bool g_refused = false;

MmiTextMode g_text_mode = MMI_TEXT_OFF;
char g_text_buffer[kMmiTextBufferSize];
std::size_t g_text_length = 0;

char g_escape[5];
int g_escape_count = 0;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::atomic<void (*)()> g_quit_hook{nullptr};
// Nesting of lines from the TCP interface's client (a command file's lines
// run inside the line that loads it).
int g_client_lines = 0;

// The line being run as it was handed in, for mmi_token_as_typed.
const char* g_line_base = nullptr;
std::string g_line_typed;

void cmd_quit(char**, int) {
    if (void (*hook)() = g_quit_hook.load()) {
        con_print("Goodbye......");
        hook();
        return;
    }
    con_goodbye();
}

// The shutdown behind the hook saves the database as its last step.
void cmd_exit(char** tokens, int count) {
    if (g_quit_hook.load() == nullptr) db_save();
    cmd_quit(tokens, count);
}

void cmd_amd(char** tokens, int count) {
    if (count == 1) {
        db_print_amd();
        return;
    }
    mmi_cmd_amd(tokens, count);
}

void cmd_timeout(char**, int) { con_print_date_time(); }
void cmd_status(char**, int) { con_update_status(); }
void cmd_manual(char**, int) { con_style_human(); }
void cmd_upload(char**, int) { con_style_upload(); }
void cmd_dtm(char**, int) { g_text_mode = MMI_TEXT_DTM; }
void cmd_dbm(char**, int) { g_text_mode = MMI_TEXT_DBM; }
void cmd_help(char** tokens, int count) {
    if (count == 1) con_print_help();
    else mmi_print_help_topic(tokens[1]);
}

void cmd_own(char**, int) { con_print_own(); }

void cmd_other(char** tokens, int count) { con_print_others(tokens, count); }

void cmd_channels(char** tokens, int count) {
    if (count == 1) con_print_group_channels();
    else con_print_channels_from(mmi_number(tokens[1]));
}

void cmd_net(char** tokens, int count) {
    if (count == 1) {
        con_print_nets();
    } else if (const NetRecord* net = db_find_net(tokens[1])) {
        con_print_net(net);
    } else {
        con_unknown_net(tokens[1]);
    }
}

void cmd_myaddress(char**, int) {
    const OwnAddressRecord* me = db_my_address();
    if (me) con_my_address(me->name);
    else con_my_address_not_set();
}

void cmd_options(char**, int) { con_print_options(); }
void cmd_linked(char**, int) { ale_print_linked_stations(); }
void cmd_kill(char**, int) { ale_kill(); }
// Scan start and stop run the state machine on the caller's thread.
void cmd_stop(char**, int) { ale_dispatch_event(EV_STOP_SCAN); }
void cmd_start(char**, int) { ale_dispatch_event(EV_START_SCAN); }
void cmd_keys(char**, int) { con_print_keys(); }

// Handler of each keyword as the first token of a line; keywords without
// one are syntax errors there.
MmiHandler handler_for(MmiKeywordCode code) {
    switch (code) {
        case MMI_KW_QUIT: return cmd_quit;
        case MMI_KW_EXIT: return cmd_exit;
        case MMI_KW_AMD: return cmd_amd;
        case MMI_KW_OWN:
        case MMI_KW_SELF: return cmd_own;
        case MMI_KW_OTHER: return cmd_other;
        case MMI_KW_CHANNELS: return cmd_channels;
        case MMI_KW_NET: return cmd_net;
        case MMI_KW_MYADDRESS: return cmd_myaddress;
        case MMI_KW_OPTIONS: return cmd_options;
        case MMI_KW_KEYS: return cmd_keys;
        case MMI_KW_LINKED: return cmd_linked;
        case MMI_KW_KILL: return cmd_kill;
        case MMI_KW_STOP: return cmd_stop;
        case MMI_KW_START: return cmd_start;
        case MMI_KW_TIMEOUT: return cmd_timeout;
        case MMI_KW_STATUS: return cmd_status;
        case MMI_KW_MANUAL: return cmd_manual;
        case MMI_KW_UPLOAD: return cmd_upload;
        case MMI_KW_DTM: return cmd_dtm;
        case MMI_KW_DBM: return cmd_dbm;
        case MMI_KW_CALL: return mmi_cmd_call;
        case MMI_KW_CLEAR: return mmi_cmd_clear;
        case MMI_KW_GLOBAL: return mmi_cmd_global;
        case MMI_KW_SELECTIVE: return mmi_cmd_selective;
        case MMI_KW_ADD: return mmi_cmd_add;
        case MMI_KW_DELETE: return mmi_cmd_delete;
        case MMI_KW_RESET: return mmi_cmd_reset;
        case MMI_KW_SCANGROUP: return mmi_cmd_scangroup;
        case MMI_KW_SET: return mmi_cmd_set;
        case MMI_KW_ENABLE: return mmi_cmd_enable;
        case MMI_KW_DISABLE: return mmi_cmd_disable;
        case MMI_KW_LOAD: return mmi_cmd_load;
        case MMI_KW_SAVE: return mmi_cmd_save;
        case MMI_KW_HELP: return cmd_help;
        default: return nullptr;
    }
}

void report_error() {
    switch (g_error) {
        case MMI_ERR_SYNTAX: con_syntax_error(g_error_token); break;
        case MMI_ERR_PARAMS: con_not_enough_parameters(); break;
        case MMI_ERR_AMBIGUOUS: con_ambiguous_command(g_error_token); break;
        case MMI_ERR_NONE: break;
    }
}

}  // namespace

MmiKeywordCode mmi_lookup_keyword(const char* token) {
    std::size_t n = std::strlen(token);
    MmiKeywordCode found = MMI_NONE;
    int matches = 0;
    for (const MmiKeyword& k : kKeywords) {
        if (k.code == MMI_NONE) break;
        if (std::strncmp(token, k.keyword, n) == 0 && std::strlen(k.keyword) >= n) {
            found = k.code;
            ++matches;
        }
    }
    if (matches > 1) return MMI_AMBIGUOUS;
    return found;
}

bool mmi_is_command_word(std::string_view word) {
    if (word.empty() || word.size() > 32) return false;
    char token[33];
    for (std::size_t i = 0; i < word.size(); ++i) token[i] = upper(word[i]);
    token[word.size()] = '\0';
    const MmiKeywordCode code = mmi_lookup_keyword(token);
    return code != MMI_AMBIGUOUS && code >= 2 && code <= 89 && handler_for(code) != nullptr;
}

int mmi_tokenise(char* line, char** tokens, int max) {
    enum { kBetween, kToken, kQuoted, kAfterQuote } state = kBetween;
    int count = 0;
    for (char* p = line; *p; ++p) {
        switch (state) {
            case kBetween:
                if (is_separator(*p)) break;
                if (count == max) return -1;
                if (*p == '"') {
                    *p = '\0';
                    tokens[count++] = p + 1;
                    state = kQuoted;
                } else {
                    *p = upper(*p);
                    tokens[count++] = p;
                    state = kToken;
                }
                break;
            case kToken:
                if (is_separator(*p)) {
                    *p = '\0';
                    state = kBetween;
                } else {
                    *p = upper(*p);
                }
                break;
            case kQuoted:
                if (*p == '"') {
                    *p = '\0';
                    state = kAfterQuote;
                }
                break;
            case kAfterQuote:
                // Characters after the closing quote belong to no token.
                if (is_separator(*p)) state = kBetween;
                break;
        }
    }
    return count;
}

int mmi_number(const char* token) {
    const char* p = token;
    while (is_separator(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > 2147483648LL) value = 2147483648LL;  // saturate, never overflow
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int>(value);
}

void mmi_record_error(MmiErrorKind kind, const char* token) {
    g_error = kind;
    g_error_token = token ? token : "";
}

MmiErrorKind mmi_error_kind() { return g_error; }

void mmi_refuse() { g_refused = true; }

void mmi_refuse_with(const char* text) {
    con_print("%s", text);
    mmi_refuse();
}

bool mmi_checked_number(const char* token, const char* field, long long lo, long long hi, int* out) {
    const char* p = token;
    while (is_separator(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    bool digits = false;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        if (value > 100000000000LL) overflow = true;
        else value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (!digits || *p != '\0' || overflow || value < lo || value > hi) {
        con_print("* %s MUST BE A WHOLE NUMBER FROM %lld TO %lld: %s\n", field, lo, hi, token);
        mmi_refuse();
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

bool mmi_checked_address(const char* token) {
    if (ale_address_is_valid(token)) return true;
    con_print("* AN ADDRESS IS 1 TO %d CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: %s\n", kAleAddressMax, token);
    mmi_refuse();
    return false;
}

void mmi_too_many(const char* token) {
    con_print("* TOO MANY PARAMETERS FROM -%s-\n", token);
    mmi_refuse();
}

int mmi_execute_line(char* line) {
    CriticalLock lock(g_line_lock);
    // What a line prints goes into the log as one text in its own order; a
    // nested line (a command file's) first stores what came before it.
    con_block_flush();
    ConBlock block;
    g_error = MMI_ERR_NONE;
    g_refused = false;
    con_echo_on();
    if (g_text_mode != MMI_TEXT_OFF) {
        // The line is the message. A line of exactly "+++" leaves text
        // mode; an empty line sends nothing.
        std::string_view text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
        for (char c : text) mmi_escape_feed(c);
        if (text.size() == 3 && g_escape_count == 3) {
            mmi_escape_reset();
        } else if (!text.empty()) {
            g_text_length = text.size() < sizeof g_text_buffer ? text.size() : sizeof g_text_buffer;
            std::memcpy(g_text_buffer, text.data(), g_text_length);
            mmi_send_text_mode_line(g_text_buffer, g_text_length);
            g_text_length = 0;
        }
        con_echo_off();
        return 1;
    }
    int ok = 1;
    // A nested line (a command file's) puts the outer line back when done.
    const char* outer_base = g_line_base;
    std::string outer_typed = std::move(g_line_typed);
    g_line_base = line;
    g_line_typed = line;
    if (line[0] != '#') {
        char* tokens[kMmiMaxTokens];
        int count = mmi_tokenise(line, tokens, kMmiMaxTokens);
        if (count < 0) {
            con_print("* TOO MANY WORDS: AT MOST %d\n", kMmiMaxTokens);
            ok = 0;
        } else if (count > 0) {
            MmiKeywordCode code = mmi_lookup_keyword(tokens[0]);
            if (code == MMI_AMBIGUOUS) {
                mmi_record_error(MMI_ERR_AMBIGUOUS, tokens[0]);
            } else if (MmiHandler handler = code >= 2 && code <= 89 ? handler_for(code) : nullptr) {
                handler(tokens, count);
            } else {
                mmi_record_error(MMI_ERR_SYNTAX, tokens[0]);
            }
            if (g_error != MMI_ERR_NONE || g_refused) ok = 0;
            report_error();
            g_error = MMI_ERR_NONE;
        }
    }
    g_line_base = outer_base;
    g_line_typed = std::move(outer_typed);
    con_echo_off();
    return ok;
}

int mmi_execute_client_line(char* line) {
    CriticalLock lock(g_line_lock);
    ++g_client_lines;
    const int ok = mmi_execute_line(line);
    --g_client_lines;
    return ok;
}

bool mmi_line_from_client() { return g_client_lines > 0; }

std::string mmi_token_as_typed(const char* token) {
    CriticalLock lock(g_line_lock);
    if (g_line_base == nullptr || token < g_line_base || token >= g_line_base + g_line_typed.size()) return token;
    return g_line_typed.substr(static_cast<std::size_t>(token - g_line_base), std::strlen(token));
}

void mmi_set_quit_hook(void (*hook)()) { g_quit_hook = hook; }

void mmi_reset_text_mode() {
    g_text_mode = MMI_TEXT_OFF;
    g_text_length = 0;
}

MmiTextMode mmi_text_mode() { return g_text_mode; }

void mmi_send_text_mode_line(const char* text, std::size_t length) {
    ApiEvent* ev = evt_alloc(length);
    if (!ev) return;
    if (g_text_mode == MMI_TEXT_OFF) {
        evt_free(ev);
        return;
    }
    ev->type = g_text_mode == MMI_TEXT_DTM ? API_DTM : API_DBM;
    ev->sub_operation = 0;
    ev->payload_length = static_cast<int>(length);
    std::memcpy(ev->payload(), text, length);
    evt_post_wait(ev);
}

void mmi_escape_feed(char c) {
    if (c != '+') {
        g_escape_count = 0;
        timer_cancel(EV_TRANSPARENT_ESCAPE_TIMER);
        return;
    }
    if (g_escape_count < 4) g_escape[g_escape_count] = c;
    ++g_escape_count;
    if (g_escape_count == 3) {
        timer_start(EV_TRANSPARENT_ESCAPE_TIMER, 1000);
    } else if (g_escape_count > 3) {
        timer_cancel(EV_TRANSPARENT_ESCAPE_TIMER);
        g_escape_count = 0;
    }
}

void mmi_escape_reset() {
    mmi_escape_feed('\0');
    g_text_mode = MMI_TEXT_OFF;
    g_text_length = 0;
}
