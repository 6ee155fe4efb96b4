// The POP3 responder: a log-in and an always empty mailbox, so that mail
// clients that poll the station for mail work. No command reads or reports
// anything but the empty mailbox, so the log-in guards nothing and accepts
// any user name and password.
#include <cstring>

#include "core/con.h"
#include "datalink/mail/mail.h"

namespace {

enum Pop3State : int { kPop3Authorisation = 1, kPop3Transaction = 2 };

int g_pop3_state = kPop3Authorisation;

bool starts_with(const char* text, const char* word) { return std::strncmp(text, word, 4) == 0; }

}  // namespace

void pop3_greet() {
    g_pop3_state = kPop3Authorisation;
    pop3_send("+OK POP3 Server Ready\n");
}

void pop3_handle_line(const char* text) {
    // The password never reaches the log.
    if (starts_with(text, "PASS"))
        con_print("PASS\n");
    else
        con_print("%s", text);

    if (starts_with(text, "QUIT")) {
        pop3_send("+OK\n");
    } else if (g_pop3_state == kPop3Authorisation) {
        if (starts_with(text, "USER")) {
            pop3_send("+OK\n");
        } else if (starts_with(text, "PASS")) {
            g_pop3_state = kPop3Transaction;
            pop3_send("+OK\n");
        }
    } else if (starts_with(text, "STAT")) {
        pop3_send("+OK 0 0\n");
    }
}
