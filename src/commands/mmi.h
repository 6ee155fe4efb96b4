// The station's text command language: one line at a time from command
// files, the TCP command interface and the operator.
#pragma once

#include <string>
#include <string_view>

#include <cstddef>

// Keyword codes. 0 is no keyword and 39 the lookup's "ambiguous" result.
enum MmiKeywordCode : int {
    MMI_NONE = 0,
    MMI_KW_LIST = 1,
    MMI_KW_QUIT = 2,
    MMI_KW_OWN = 3,
    MMI_KW_OTHER = 4,
    MMI_KW_CHANNELS = 5,
    MMI_KW_ADD = 6,
    MMI_KW_DELETE = 7,
    MMI_KW_CALL = 8,
    MMI_KW_CLEAR = 9,
    MMI_KW_HELP = 10,
    MMI_KW_SAVE = 11,
    MMI_KW_KILL = 12,
    MMI_KW_NET = 13,
    MMI_KW_SET = 14,
    MMI_KW_GROUP = 15,
    MMI_KW_ICOM = 16,
    MMI_KW_SGC2000 = 17,
    MMI_KW_KENWOOD = 18,
    MMI_KW_RADIO = 19,
    MMI_KW_EXIT = 20,
    MMI_KW_AMD = 21,
    MMI_KW_MYADDRESS = 22,
    MMI_KW_OPTIONS = 23,
    MMI_KW_LOAD = 24,
    MMI_KW_SERRORS = 25,
    MMI_KW_SVOTES = 26,
    MMI_KW_FERRORS = 27,
    MMI_KW_FVOTES = 28,
    MMI_KW_DATABASE = 29,
    MMI_KW_CONFIG = 30,
    MMI_KW_STOP = 31,
    MMI_KW_START = 32,
    MMI_KW_SCANNING = 33,
    MMI_KW_RESET = 34,
    MMI_KW_INACTIVITY = 35,
    MMI_KW_LQA = 36,
    MMI_KW_DWELL = 37,
    MMI_KW_SOUNDING = 38,
    MMI_AMBIGUOUS = 39,
    MMI_KW_ALLCALL = 40,
    MMI_KW_ANYCALL = 41,
    MMI_KW_SELECTIVE = 42,
    MMI_KW_GLOBAL = 43,
    MMI_KW_LINKED = 44,
    MMI_KW_STATUS = 45,
    MMI_KW_KEYS = 46,
    MMI_KW_ON = 47,
    MMI_KW_OFF = 48,
    MMI_KW_VOICE = 49,
    MMI_KW_MANUAL = 50,
    MMI_KW_AUTO = 51,
    MMI_KW_ENABLE = 52,
    MMI_KW_DISABLE = 53,
    MMI_KW_POLL = 54,
    MMI_KW_GPS = 55,
    MMI_KW_SELF = 56,
    MMI_KW_DISPLAY = 57,
    MMI_KW_ECHO = 58,
    MMI_KW_BELLS = 59,
    MMI_KW_IS = 60,
    MMI_KW_PTTD = 61,
    MMI_KW_MOTD = 62,
    MMI_KW_SCL = 63,
    MMI_KW_TRACE = 64,
    MMI_KW_DATE = 65,
    MMI_KW_DTM = 66,
    MMI_KW_DBM = 67,
    MMI_KW_ARQ = 68,
    MMI_KW_BROADCAST = 69,
    MMI_KW_RETRIES = 70,
    MMI_KW_MODE = 71,
    MMI_KW_TIMEOUT = 72,
    MMI_KW_RESOUND = 73,
    MMI_KW_UPLOAD = 74,
    MMI_KW_RXMODE = 75,
    MMI_KW_TXMODE = 76,
    MMI_KW_RXFREQ = 77,
    MMI_KW_TXFREQ = 78,
    MMI_KW_LP = 79,
    MMI_KW_AL0 = 80,
    MMI_KW_AL1 = 81,
    MMI_KW_AL2 = 82,
    MMI_KW_AL3 = 83,
    MMI_KW_AL4 = 84,
    MMI_KW_DCD = 85,
    MMI_KW_TXAL = 86,
    MMI_KW_RXAL = 87,
    MMI_KW_MXAL = 88,
    MMI_KW_SCANGROUP = 89,
};

enum MmiErrorKind : int { MMI_ERR_NONE = 0, MMI_ERR_SYNTAX = 1, MMI_ERR_PARAMS = 2, MMI_ERR_AMBIGUOUS = 3 };

enum MmiTextMode : int { MMI_TEXT_OFF = 0, MMI_TEXT_DTM = 1, MMI_TEXT_DBM = 2 };

constexpr int kMmiMaxTokens = 20;
constexpr int kMmiTextBufferSize = 4096;
constexpr int kMmiModeNone = 23;  // mmi_parse_mode's "no mode"

// A command handler: token 0 is the keyword, count includes it.
using MmiHandler = void (*)(char** tokens, int count);

// Executes one line; the line is tokenised in place. Returns 1 when the
// line ran without an error report and nothing it asked for was refused.
int mmi_execute_line(char* line);
// A line from the TCP interface's client: as mmi_execute_line, but a
// command file it names must be a file of the station's own folder.
int mmi_execute_client_line(char* line);
// A token of the line being run as it was typed (the tokeniser upper-cases
// letters outside quotes), or the token itself when it is not one.
std::string mmi_token_as_typed(const char* token);
// True while a line from the TCP interface's client runs.
bool mmi_line_from_client();

// QUIT and EXIT, from any source (the window, standard input, the TCP
// interface, a command file), end the station through this hook, which
// runs the same shutdown as the window's File > Exit: the hook only asks
// for it and returns, so the line's thread is never the one shut down.
// Without a hook (tests) the process ends at once.
void mmi_set_quit_hook(void (*hook)());
MmiKeywordCode mmi_lookup_keyword(const char* token);
// True when a line's first word (any case) names a command of the language.
bool mmi_is_command_word(std::string_view word);

// Splits line in place into at most max tokens (upper-casing outside
// quotes). Returns the number of tokens, or -1 when the line holds more.
int mmi_tokenise(char* line, char** tokens, int max);
// A token read as a decimal number: blanks and one sign, then digits.
int mmi_number(const char* token);

// Records the line's error (a later record replaces an earlier one).
void mmi_record_error(MmiErrorKind kind, const char* token);
MmiErrorKind mmi_error_kind();
// Marks the line as refused (a notice was printed; no "OK" for it).
void mmi_refuse();

// Refusals of a value a command cannot take: each prints its reply (the
// field and what it takes), marks the line refused and changes nothing.
// A whole decimal number from lo to hi: blanks and one sign, then digits
// and nothing else; otherwise "* <field> MUST BE A WHOLE NUMBER FROM lo TO
// hi: <token>".
bool mmi_checked_number(const char* token, const char* field, long long lo, long long hi, int* out);
// An ALE address of 1 to 15 characters of A to Z, 0 to 9, @ and ?.
bool mmi_checked_address(const char* token);
// A line with words after the last one its command takes.
void mmi_too_many(const char* token);
// Prints text (a whole reply line) and marks the line refused.
void mmi_refuse_with(const char* text);

void mmi_reset_text_mode();
MmiTextMode mmi_text_mode();
void mmi_send_text_mode_line(const char* text, std::size_t length);
void mmi_escape_feed(char c);
void mmi_escape_reset();

// The call and message commands.
void mmi_cmd_call(char** tokens, int count);
void mmi_cmd_clear(char** tokens, int count);
void mmi_cmd_amd(char** tokens, int count);
void mmi_cmd_global(char** tokens, int count);
void mmi_cmd_selective(char** tokens, int count);

// The station table commands.
void mmi_cmd_add(char** tokens, int count);
void mmi_cmd_delete(char** tokens, int count);
void mmi_cmd_reset(char** tokens, int count);
void mmi_cmd_scangroup(char** tokens, int count);
void mmi_cmd_add_channel(char** args, int count);
void mmi_cmd_set_channel(char** args, int count);
// The setting and option commands.
void mmi_cmd_set(char** tokens, int count);
void mmi_cmd_enable(char** tokens, int count);
void mmi_cmd_disable(char** tokens, int count);

// SET CHANNELS in both forms: tokens as the whole SET line.
void mmi_cmd_set_channels(char** tokens, int count);
int mmi_parse_mode(const char* token);
