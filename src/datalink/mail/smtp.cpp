// The SMTP dialogue: commands, message data and the queue file.
//
// A queue line is written only when its message file is complete and
// closed, so whatever picks up the queue never finds a line naming a file
// still being written, or the part of a message whose client went away.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string_view>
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
    std::size_t data_bytes = 0;  // message bytes received so far
    // The last five message bytes, to find CR LF "." CR LF.
    unsigned char window[5] = {};
};

SmtpSession g_smtp;

constexpr unsigned char kEndSequence[5] = {0x0D, 0x0A, 0x2E, 0x0D, 0x0A};

// Verbs are case-insensitive; the first four characters decide.
bool starts_with(const char* text, const char* word) { return strncasecmp(text, word, 4) == 0; }

// Verbs of the published standard and its extensions that this server does
// not offer: answered 502 so that a client knows at once.
bool known_verb(const char* text) {
    for (const char* verb : {"VRFY", "EXPN", "HELP", "TURN", "SEND", "SOML", "SAML", "AUTH", "STAR", "BDAT", "ETRN",
                             "ATRN"})
        if (starts_with(text, verb)) return true;
    return false;
}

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
        smtp_send("550 No ALE Address map\r\n");
        return;
    }
    if (g_smtp.recipients.size() >= kSmtpMaxRecipients) {
        smtp_send("452 Too many recipients\r\n");
        return;
    }
    if (!queue_file_opens()) {
        smtp_send("550 Unable to open ALE Queue File\r\n");
        return;
    }
    if (!g_smtp.have_name) take_name();
    g_smtp.recipients.push_back(address);
    smtp_send("250 OK\r\n");
}

void handle_data_command() {
    if (!g_smtp.have_name) take_name();
    g_smtp.state = kSmtpData;
    std::memset(g_smtp.window, 0, sizeof g_smtp.window);
    g_smtp.file = nullptr;
    g_smtp.file_failed = false;
    g_smtp.data_bytes = 0;
    // Without a recipient nothing would ever send the message: its data is
    // read and dropped and the end refused.
    if (!g_smtp.recipients.empty()) {
        g_smtp.file = std::fopen(g_smtp.file_name.c_str(), "wb");
        g_smtp.file_failed = g_smtp.file == nullptr;
    }
    smtp_send("354\r\n");
}

void end_message() {
    bool written = false;
    if (g_smtp.file != nullptr) {
        bool write_error = std::ferror(g_smtp.file) != 0;
        written = std::fclose(g_smtp.file) == 0 && !write_error;
        g_smtp.file = nullptr;
    }
    g_smtp.state = kSmtpCommand;
    // The message itself is never logged: its size and file are.
    con_print("[SMTP message of %zu bytes for %zu recipients%s%s]\n", g_smtp.data_bytes, g_smtp.recipients.size(),
              written ? ", saved as " : ", not saved", written ? g_smtp.file_name.c_str() : "");
    if (g_smtp.recipients.empty())
        smtp_send("554 No valid recipients\r\n");
    else if (g_smtp.file_failed || !written)
        smtp_send("451 Unable to open Mail File\r\n");
    else if (!append_queue_lines())
        smtp_send("451 Unable to open ALE Queue File\r\n");
    else
        smtp_send("250 OK\r\n");
    // The next message gets a file of its own.
    g_smtp.have_name = false;
    g_smtp.recipients.clear();
}

// After the end of a message the rest of its chunk is not stored; only a
// QUIT or RSET in it is answered, in the order they stand.
void answer_rest(const char* rest, std::size_t n) {
    for (std::size_t i = 0; i + 4 <= n; ++i) {
        if (strncasecmp(rest + i, "QUIT", 4) == 0) {
            smtp_send("221\r\n");
            break;
        }
        if (strncasecmp(rest + i, "RSET", 4) == 0) {
            smtp_send("250\r\n");
            i += 3;
        }
    }
}

// The message bytes up to and including the end sequence go to the file in
// one write; the end sequence may begin in an earlier chunk.
void handle_data(const char* text, std::size_t n) {
    std::string joined(reinterpret_cast<const char*>(g_smtp.window) + 1, 4);
    joined.append(text, n);
    const std::size_t at = joined.find(std::string_view(reinterpret_cast<const char*>(kEndSequence), 5));
    // Index in this chunk of the sequence's last byte.
    const std::size_t stored = at == std::string::npos ? n : at + 1;
    if (g_smtp.file != nullptr) std::fwrite(text, 1, stored, g_smtp.file);
    g_smtp.data_bytes += stored;
    // The window: the last five bytes of the message so far.
    if (stored >= 5) {
        std::memcpy(g_smtp.window, text + stored - 5, 5);
    } else {
        std::memmove(g_smtp.window, g_smtp.window + stored, 5 - stored);
        std::memcpy(g_smtp.window + 5 - stored, text, stored);
    }
    if (at == std::string::npos) return;
    end_message();
    answer_rest(text + stored, n - stored);
}

}  // namespace

std::string mail_file_name(std::uint32_t counter) {
    char name[32];
    std::snprintf(name, sizeof name, "email/m%4X.txt", static_cast<unsigned>(counter));
    return name;
}

std::string mail_take_file_name() {
    // The counter is a 32-bit field that wraps; it is kept as an int.
    return mail_file_name(static_cast<std::uint32_t>(db_take_mail_counter()));
}

void smtp_greet() {
    smtp_client_gone();
    smtp_send("220\r\n");
}

void smtp_client_gone() {
    if (g_smtp.file != nullptr) std::fclose(g_smtp.file);
    g_smtp.file = nullptr;
    g_smtp.state = kSmtpCommand;
    g_smtp.have_name = false;
    g_smtp.recipients.clear();
}

void smtp_handle_chunk(const char* text, std::size_t n) {
    if (g_smtp.state == kSmtpData) {
        handle_data(text, n);
        return;
    }
    con_print("%s", text);
    if (starts_with(text, "HELO")) {
        take_name();
        smtp_send("250\r\n");
    } else if (starts_with(text, "EHLO")) {
        // The extended greeting: no extensions are offered.
        take_name();
        smtp_send("250 HF station\r\n");
    } else if (starts_with(text, "RSET")) {
        take_name();
        smtp_send("250\r\n");
    } else if (starts_with(text, "MAIL")) {
        smtp_send("250 OK\r\n");
    } else if (starts_with(text, "RCPT")) {
        handle_rcpt(text);
    } else if (starts_with(text, "DATA")) {
        handle_data_command();
    } else if (starts_with(text, "QUIT")) {
        smtp_send("221\r\n");
    } else if (starts_with(text, "NOOP")) {
        smtp_send("250 OK\r\n");
    } else if (known_verb(text)) {
        smtp_send("502 Command not implemented\r\n");
    } else {
        smtp_send("500 Command not recognised\r\n");
    }
}

std::size_t smtp_receive_size() { return g_smtp.state == kSmtpData ? kSmtpDataChunkSize : kSmtpChunkSize; }
