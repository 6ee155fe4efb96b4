// The SMTP dialogue: commands, message data and the queue file.
//
// A queue line is written only when its message file is complete and
// closed, so whatever picks up the queue never finds a line naming a file
// still being written, or the part of a message whose client went away.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "datalink/mail/mail.h"

namespace {

enum SmtpState : int { kSmtpCommand = 0, kSmtpData = 1 };

// The dialogue with the one client; only the SMTP thread touches it.
struct SmtpSession {
    int state = kSmtpCommand;
    // The current mail file name; taken by HELO and RSET, and for a message
    // that has none (a client that skips HELO, a second message).
    std::string file_name;
    bool have_name = false;
    // ALE addresses of the accepted recipients of the current message.
    std::vector<std::string> recipients;
    // The mail file being written in the data state (null: data dropped).
    std::FILE* file = nullptr;
    bool file_failed = false;
    // The last five message bytes, to find CR LF "." CR LF.
    unsigned char window[5] = {};
};

SmtpSession g_smtp;

constexpr unsigned char kEndSequence[5] = {0x0D, 0x0A, 0x2E, 0x0D, 0x0A};

bool starts_with(const char* text, const char* word) { return std::strncmp(text, word, 4) == 0; }

void take_name() {
    g_smtp.file_name = mail_take_file_name();
    g_smtp.have_name = true;
    g_smtp.recipients.clear();
}

bool queue_file_opens() {
    std::FILE* q = std::fopen(kMailQueueFile, "a");
    if (q == nullptr) return false;
    std::fclose(q);
    return true;
}

bool append_queue_lines() {
    std::FILE* q = std::fopen(kMailQueueFile, "a");
    if (q == nullptr) return false;
    bool ok = true;
    for (const std::string& address : g_smtp.recipients)
        ok = std::fprintf(q, "%s %s %d\n", g_smtp.file_name.c_str(), address.c_str(), 0) > 0 && ok;
    return std::fclose(q) == 0 && ok;
}

void handle_rcpt(const char* text) {
    std::string address = mail_route_lookup(text);
    if (address.empty()) {
        smtp_send("550 No ALE Address map\n");
        return;
    }
    if (g_smtp.recipients.size() >= kSmtpMaxRecipients) {
        smtp_send("452 Too many recipients\n");
        return;
    }
    if (!queue_file_opens()) {
        smtp_send("550 Unable to open ALE Queue File\n");
        return;
    }
    if (!g_smtp.have_name) take_name();
    g_smtp.recipients.push_back(address);
    smtp_send("250 OK\n");
}

void handle_data_command() {
    if (!g_smtp.have_name) take_name();
    g_smtp.state = kSmtpData;
    std::memset(g_smtp.window, 0, sizeof g_smtp.window);
    g_smtp.file = nullptr;
    g_smtp.file_failed = false;
    // Without a recipient nothing would ever send the message: its data is
    // read and dropped and the end refused.
    if (!g_smtp.recipients.empty()) {
        g_smtp.file = std::fopen(g_smtp.file_name.c_str(), "wb");
        g_smtp.file_failed = g_smtp.file == nullptr;
    }
    smtp_send("354\n");
}

void end_message() {
    bool written = false;
    if (g_smtp.file != nullptr) {
        bool write_error = std::ferror(g_smtp.file) != 0;
        written = std::fclose(g_smtp.file) == 0 && !write_error;
        g_smtp.file = nullptr;
    }
    g_smtp.state = kSmtpCommand;
    if (g_smtp.recipients.empty())
        smtp_send("554 No valid recipients\n");
    else if (g_smtp.file_failed || !written)
        smtp_send("451 Unable to open Mail File\n");
    else if (!append_queue_lines())
        smtp_send("451 Unable to open ALE Queue File\n");
    else
        smtp_send("250 OK\n");
    // The next message gets a file of its own.
    g_smtp.have_name = false;
    g_smtp.recipients.clear();
}

// After the end of a message the rest of its chunk is not stored; only a
// QUIT or RSET in it is answered, in the order they stand.
void answer_rest(const char* rest, std::size_t n) {
    for (std::size_t i = 0; i + 4 <= n; ++i) {
        if (std::memcmp(rest + i, "QUIT", 4) == 0) {
            smtp_send("221\n");
            break;
        }
        if (std::memcmp(rest + i, "RSET", 4) == 0) {
            smtp_send("250\n");
            i += 3;
        }
    }
}

void handle_data(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (g_smtp.file != nullptr) std::fputc(c, g_smtp.file);
        std::memmove(g_smtp.window, g_smtp.window + 1, 4);
        g_smtp.window[4] = c;
        if (std::memcmp(g_smtp.window, kEndSequence, 5) == 0) {
            end_message();
            answer_rest(text + i + 1, n - i - 1);
            return;
        }
    }
}

}  // namespace

std::string mail_file_name(std::uint32_t counter) {
    char name[32];
    std::snprintf(name, sizeof name, "email/m%4X.txt", static_cast<unsigned>(counter));
    return name;
}

std::string mail_take_file_name() {
    // The counter is a 32-bit field that wraps; it is kept as an int.
    std::uint32_t counter = static_cast<std::uint32_t>(db_get_mail_counter());
    db_set_mail_counter(static_cast<int>(counter + 1u));
    return mail_file_name(counter);
}

void smtp_greet() {
    smtp_client_gone();
    smtp_send("220\n");
}

void smtp_client_gone() {
    if (g_smtp.file != nullptr) std::fclose(g_smtp.file);
    g_smtp.file = nullptr;
    g_smtp.state = kSmtpCommand;
    g_smtp.have_name = false;
    g_smtp.recipients.clear();
}

void smtp_handle_chunk(const char* text, std::size_t n) {
    con_print("%s", text);
    if (g_smtp.state == kSmtpData) {
        handle_data(text, n);
        return;
    }
    if (starts_with(text, "HELO")) {
        take_name();
        smtp_send("250\n");
    } else if (starts_with(text, "RSET")) {
        take_name();
        smtp_send("250\n");
    } else if (starts_with(text, "MAIL")) {
        smtp_send("250 OK\n");
    } else if (starts_with(text, "RCPT")) {
        handle_rcpt(text);
    } else if (starts_with(text, "DATA")) {
        handle_data_command();
    } else if (starts_with(text, "QUIT")) {
        smtp_send("221\n");
    }
}
