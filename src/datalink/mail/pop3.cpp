// The POP3 responder: a log-in and an always empty mailbox, so that mail
// clients that poll the station for mail work. No command reads or reports
// anything but the empty mailbox, so the log-in guards nothing and accepts
// any user name and password.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/con.h"
#include "datalink/mail/mail.h"

namespace {

enum Pop3State : int { kPop3Authorisation = 1, kPop3Transaction = 2 };

int g_pop3_state = kPop3Authorisation;

// Verbs are case-insensitive; the first four characters decide.
bool starts_with(const char* text, const char* word) { return strncasecmp(text, word, 4) == 0; }

// The argument after the verb, or an empty text.
std::string argument(const char* text) {
    std::string_view rest(text);
    rest.remove_prefix(std::min<std::size_t>(4, rest.size()));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    return std::string(rest);
}

// The mailbox is always empty: listings are empty and every message
// number names no message.
void transaction(const char* text) {
    if (starts_with(text, "STAT")) {
        pop3_send("+OK 0 0\r\n");
    } else if (starts_with(text, "LIST") || starts_with(text, "UIDL")) {
        if (argument(text).empty()) pop3_send("+OK 0 messages\r\n.\r\n");
        else pop3_send("-ERR no such message\r\n");
    } else if (starts_with(text, "RETR") || starts_with(text, "DELE") || starts_with(text, "TOP ")) {
        pop3_send("-ERR no such message\r\n");
    } else if (starts_with(text, "NOOP") || starts_with(text, "RSET")) {
        pop3_send("+OK\r\n");
    } else {
        pop3_send("-ERR command not supported\r\n");
    }
}

}  // namespace

void pop3_greet() {
    g_pop3_state = kPop3Authorisation;
    pop3_send("+OK POP3 Server Ready\r\n");
}

void pop3_handle_line(const char* text) {
    // The password never reaches the log.
    if (starts_with(text, "PASS"))
        con_print("PASS\n");
    else
        con_print("%s", text);

    if (starts_with(text, "QUIT")) {
        pop3_send("+OK\r\n");
    } else if (starts_with(text, "CAPA")) {
        pop3_send("+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n");
    } else if (g_pop3_state == kPop3Authorisation) {
        if (starts_with(text, "USER")) {
            pop3_send("+OK\r\n");
        } else if (starts_with(text, "PASS")) {
            g_pop3_state = kPop3Transaction;
            pop3_send("+OK\r\n");
        } else {
            pop3_send("-ERR log in with USER and PASS first\r\n");
        }
    } else {
        transaction(text);
    }
}
