/* A plug-in radio library for the tests: it records every command it gets
 * and answers the way the test configures it. Built as a shared library
 * (a MODULE library) with nothing linked in: it reaches the station only
 * through the send function and the reply callback it is handed. */
#include <stdio.h>
#include <string.h>

typedef void (*SendFn)(const void* data, int len);
typedef void (*ReplyFn)(int ok);

static char g_log[8192];
static char g_settings[64] = "9600,N,8,1";
static unsigned char g_terminator = ';';
static int g_reply_value = 1;
static SendFn g_send;
static ReplyFn g_reply;

static void note(const char* text) {
    size_t used = strlen(g_log);
    if (used + strlen(text) + 1 < sizeof g_log) strcat(g_log, text);
}

/* The test's controls: what command 3 writes (copied whole, at most 40
 * bytes, so a long text arrives without its NUL), the terminator of
 * command 4 and the value passed to the reply callback. */
void TestPluginConfigure(const char* settings, int terminator, int reply_value) {
    snprintf(g_settings, sizeof g_settings, "%s", settings);
    g_terminator = (unsigned char)terminator;
    g_reply_value = reply_value;
    g_log[0] = '\0';
}

const char* TestPluginLog(void) { return g_log; }

int EntryPoint(int command, void* argument) {
    char text[160];
    switch (command) {
        case 0: {
            /* A channel record: RX mode at offset 36, RX frequency at 56. */
            int mode, hz;
            memcpy(&mode, (const char*)argument + 36, sizeof mode);
            memcpy(&hz, (const char*)argument + 56, sizeof hz);
            snprintf(text, sizeof text, "0:%d/%d ", hz, mode);
            note(text);
            if (g_send) {
                char cmd[32];
                int n = snprintf(cmd, sizeof cmd, "F%d;", hz);
                g_send(cmd, n);
            }
            break;
        }
        case 3: {
            size_t n = strlen(g_settings) + 1;
            memcpy(argument, g_settings, n < 40 ? n : 40);
            note("3 ");
            break;
        }
        case 4:
            *(unsigned char*)argument = g_terminator;
            note("4 ");
            break;
        case 5:
            g_send = (SendFn)argument;
            note(argument ? "5 " : "5:null ");
            break;
        case 6:
            g_reply = (ReplyFn)argument;
            note(argument ? "6 " : "6:null ");
            break;
        case 7:
            snprintf(text, sizeof text, "7:%s(%d) ", (const char*)argument, (int)strlen((const char*)argument));
            note(text);
            if (g_reply) g_reply(g_reply_value);
            break;
        case 8:
            note("8 ");
            if (g_send) g_send("START;", 6);
            break;
        default:
            snprintf(text, sizeof text, "%d%s ", command, argument ? ":arg" : "");
            note(text);
            break;
    }
    return 42;
}
