// The SMTP dialogue: command lines, message data and the queue file.
//
// A queue line is written only when its message file is complete and
// closed, so whatever picks up the queue never finds a line naming a file
// still being written, or the part of a message whose client went away.
// Mail files are only ever created new (never opened over an existing file
// or through a link), so a counter that lags behind after a crash can
// never overwrite queued mail: the next free name is taken instead. A
// message is written to a temporary file that is synced and then linked to
// its name, and the queue lines are synced, before the client hears 250:
// mail acknowledged is on the disk, and a power cut leaves no torn file.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "datalink/mail/mail.h"
#include "platform/plat_file.h"

namespace {

enum SmtpState : int { kSmtpCommand = 0, kSmtpData = 1 };

// Names tried for one message before its file is given up.
constexpr int kCreateTries = 1000;

// The dialogue with the one client; only the SMTP thread touches it.
struct SmtpSession {
    int state = kSmtpCommand;
    MailLineReader lines{kSmtpLineLimit};
    // The current mail file name; taken by HELO and RSET, and for a message
    // that has none (a client that skips HELO, a second message).
    std::string file_name;
    bool have_name = false;
    // ALE addresses of the accepted recipients of the current message.
    std::vector<std::string> recipients;
    // The mail file being written in the data state (not open: data dropped).
    PlatDurableFile file;
    int file_error = 0;           // the mail file could not be made (errno)
    bool too_big = false;         // over the size limit: refused at the end
    bool line_too_long = false;   // a text line over 998 characters
    std::size_t line_length = 0;  // characters of the current text line
    std::size_t data_bytes = 0;   // message bytes received so far
    // The last five message bytes, to find CR LF "." CR LF.
    unsigned char window[5] = {};
};

SmtpSession g_smtp;

constexpr unsigned char kEndSequence[5] = {0x0D, 0x0A, 0x2E, 0x0D, 0x0A};

// Verbs are case-insensitive and taken whole: the word up to the first
// blank or the end of the line ("HELOX" is no HELO).
bool is_verb(const char* text, const char* word) {
    const std::size_t n = std::strlen(word);
    return strncasecmp(text, word, n) == 0 && (text[n] == '\0' || text[n] == ' ');
}

// Verbs of the published standard and its extensions that this server does
// not offer: answered 502 so that a client knows at once.
bool known_verb(const char* text) {
    for (const char* verb :
         {"VRFY", "EXPN", "HELP", "TURN", "SEND", "SOML", "SAML", "AUTH", "STARTTLS", "BDAT", "ETRN", "ATRN"})
        if (is_verb(text, verb)) return true;
    return false;
}

void send_line(const std::string& text) { smtp_send((text + "\r\n").c_str()); }

// A temporary failure: the client is told to try again, and the station's
// log says once what failed and why.
void refuse_for_now(const char* reply, const std::string& what, int err) {
    con_print("[SMTP %s: %s: %s]\n", reply, what.c_str(), std::strerror(err));
    send_line(reply);
}

void take_name() {
    g_smtp.file_name = mail_take_file_name();
    g_smtp.have_name = true;
    g_smtp.recipients.clear();
}

// The queue file opens for appending (made, and its folder synced, when
// missing); never through a link.
int queue_file_error() { return plat_append_file(kMailQueueFile, "", 0, 0600, true); }

// One append of all the message's lines, synced before it returns.
int append_queue_lines() {
    std::string lines;
    for (const std::string& address : g_smtp.recipients) lines += g_smtp.file_name + " " + address + " 0\n";
    return plat_append_file(kMailQueueFile, lines.data(), lines.size(), 0600, true);
}

// The temporary file of a new mail file; its name is given at the end.
int create_mail_file() { return g_smtp.file.open(g_smtp.file_name, 0600); }

// The complete message gets the current name, or the next free one when a
// file of that name is there already (a counter behind its files).
int commit_mail_file() {
    for (int i = 0; i < kCreateTries; ++i) {
        const int err = g_smtp.file.commit(true);
        if (err != EEXIST) return err;
        con_print("[SMTP mail file %s is there already: the next name is taken]\n", g_smtp.file_name.c_str());
        g_smtp.file_name = mail_take_file_name();
        g_smtp.file.set_path(g_smtp.file_name);
    }
    g_smtp.file.abort();
    return EEXIST;
}

// A message the client is told failed keeps no file under its name: the
// client sends it again, and a kept one would go out twice.
void remove_named_mail_file() {
    if (!g_smtp.file.named()) return;
    ::unlink(g_smtp.file_name.c_str());
    plat_sync_parent_dir(g_smtp.file_name);
}

// The message being received is given up: its file is removed.
void discard_file() { g_smtp.file.abort(); }

void handle_rcpt(const char* text) {
    int route_error = 0;
    std::string address = mail_route_lookup(text, &route_error);
    if (route_error != 0) {
        // The route file is there but cannot be read now: the client tries again later.
        refuse_for_now("451 Unable to read the ALE Address map", kMailRouteFile, route_error);
        return;
    }
    if (address.empty()) {
        smtp_send("550 No ALE Address map\r\n");
        return;
    }
    if (g_smtp.recipients.size() >= kSmtpMaxRecipients) {
        smtp_send("452 Too many recipients\r\n");
        return;
    }
    if (const int err = queue_file_error()) {
        // A folder that is read-only, full or has a link in the queue's
        // place: mended on the station, the mail goes; a permanent error
        // would make the client bounce it.
        refuse_for_now("451 Unable to open ALE Queue File", kMailQueueFile, err);
        return;
    }
    if (!g_smtp.have_name) take_name();
    g_smtp.recipients.push_back(address);
    smtp_send("250 OK\r\n");
}

// MAIL FROM: a declared size (RFC 1870) over the limit is refused at once.
void handle_mail(const char* text) {
    const char* size = strcasestr(text, " SIZE=");
    if (size != nullptr) {
        const char* digits = size + 6;
        const char* end = digits + std::strspn(digits, "0123456789");
        std::size_t declared = 0;
        auto [p, ec] = std::from_chars(digits, end, declared);
        if ((ec == std::errc::result_out_of_range) || (ec == std::errc() && declared > mail_max_message())) {
            send_line("552 5.3.4 Message size exceeds fixed limit of " + std::to_string(mail_max_message()) + " bytes");
            return;
        }
        (void)p;
    }
    smtp_send("250 OK\r\n");
}

void handle_data_command() {
    if (!g_smtp.have_name) take_name();
    g_smtp.state = kSmtpData;
    // The line end of the DATA command counts toward the end sequence, so
    // a "." alone on the first line ends an empty message.
    std::memset(g_smtp.window, 0, sizeof g_smtp.window);
    g_smtp.window[3] = 0x0D;
    g_smtp.window[4] = 0x0A;
    g_smtp.file.abort();
    g_smtp.file_error = 0;
    g_smtp.too_big = false;
    g_smtp.line_too_long = false;
    g_smtp.line_length = 0;
    g_smtp.data_bytes = 0;
    // Without a recipient nothing would ever send the message: its data is
    // read and dropped and the end refused.
    if (!g_smtp.recipients.empty()) {
        g_smtp.file_error = create_mail_file();
    }
    smtp_send("354 End data with <CR><LF>.<CR><LF>\r\n");
}

void end_message() {
    const bool dropped = g_smtp.recipients.empty() || g_smtp.too_big || g_smtp.line_too_long;
    int mail_error = g_smtp.file_error;
    if (g_smtp.file.is_open()) mail_error = commit_mail_file();
    else if (mail_error == 0 && !dropped) mail_error = EBADF;
    const int queue_error = dropped || mail_error != 0 ? 0 : append_queue_lines();
    const bool written = !dropped && mail_error == 0 && queue_error == 0;
    if (!written) remove_named_mail_file();
    g_smtp.state = kSmtpCommand;
    // The message itself is never logged: its size and file are.
    con_print("[SMTP message of %zu bytes for %zu recipients%s%s]\n", g_smtp.data_bytes, g_smtp.recipients.size(),
              written ? ", saved as " : ", not saved", written ? g_smtp.file_name.c_str() : "");
    if (g_smtp.recipients.empty()) smtp_send("554 No valid recipients\r\n");
    else if (g_smtp.too_big)
        send_line("552 5.3.4 Message size exceeds fixed limit of " + std::to_string(mail_max_message()) + " bytes");
    else if (g_smtp.line_too_long)
        send_line("500 5.5.2 Line too long: a message line holds at most " + std::to_string(kMailMaxTextLine) +
                  " characters");
    else if (mail_error != 0) refuse_for_now("451 Unable to open Mail File", g_smtp.file_name, mail_error);
    else if (queue_error != 0) refuse_for_now("451 Unable to open ALE Queue File", kMailQueueFile, queue_error);
    else smtp_send("250 OK\r\n");
    // The next message gets a file of its own.
    g_smtp.have_name = false;
    g_smtp.recipients.clear();
}

// Text lines longer than RFC 5322 allows, counted across receives.
void count_line_lengths(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '\n') {
            g_smtp.line_length = 0;
        } else if (text[i] != '\r' && ++g_smtp.line_length > kMailMaxTextLine) {
            g_smtp.line_too_long = true;
        }
    }
}

// The message bytes up to and including the end sequence go to the file;
// the end sequence may begin in an earlier receive. Returns the bytes used.
std::size_t handle_data(const char* text, std::size_t n) {
    std::string joined(reinterpret_cast<const char*>(g_smtp.window) + 1, 4);
    joined.append(text, std::min<std::size_t>(n, 65536));
    std::size_t at = joined.find(std::string_view(reinterpret_cast<const char*>(kEndSequence), 5));
    if (at == std::string::npos && n > 65536) {
        // Receives are at most that size; a larger piece is taken in parts.
        std::size_t used = 0;
        while (used < n && g_smtp.state == kSmtpData)
            used += handle_data(text + used, std::min<std::size_t>(n - used, 65536));
        return used;
    }
    // Index in this piece just past the sequence's last byte.
    const std::size_t stored = at == std::string::npos ? n : at + 1;
    g_smtp.data_bytes += stored;
    if (!g_smtp.too_big && g_smtp.data_bytes > mail_max_message()) {
        g_smtp.too_big = true;
        discard_file();
    }
    count_line_lengths(text, stored);
    if (g_smtp.line_too_long) discard_file();
    if (g_smtp.file.is_open()) g_smtp.file.write(text, stored);
    // The window: the last five bytes of the message so far.
    if (stored >= 5) {
        std::memcpy(g_smtp.window, text + stored - 5, 5);
    } else {
        std::memmove(g_smtp.window, g_smtp.window + stored, 5 - stored);
        std::memcpy(g_smtp.window + 5 - stored, text, stored);
    }
    if (at != std::string::npos) end_message();
    return stored;
}

// One command line; false after QUIT.
bool handle_line(const std::string& line) {
    const char* text = line.c_str();
    con_print("[SMTP %s (%zu bytes)]\n", mail_log_text(line).c_str(), line.size());
    if (is_verb(text, "HELO")) {
        take_name();
        send_line("250 " + mail_domain());
    } else if (is_verb(text, "EHLO")) {
        take_name();
        send_line("250-" + mail_domain() + "\r\n250 SIZE " + std::to_string(mail_max_message()));
    } else if (is_verb(text, "RSET")) {
        take_name();
        smtp_send("250 OK\r\n");
    } else if (is_verb(text, "MAIL")) {
        handle_mail(text);
    } else if (is_verb(text, "RCPT")) {
        handle_rcpt(text);
    } else if (is_verb(text, "DATA")) {
        handle_data_command();
    } else if (is_verb(text, "QUIT")) {
        send_line("221 " + mail_domain() + " closing connection");
        return false;
    } else if (is_verb(text, "NOOP")) {
        smtp_send("250 OK\r\n");
    } else if (known_verb(text)) {
        smtp_send("502 Command not implemented\r\n");
    } else {
        smtp_send("500 Command not recognised\r\n");
    }
    return true;
}

// The number of a mail file name ("m%4X.txt" in email/), or false.
bool counter_of(std::string_view name, std::uint32_t* counter) {
    if (name.size() < 9 || name[0] != 'm' || name.substr(name.size() - 4) != ".txt") return false;
    std::string_view digits = name.substr(1, name.size() - 5);
    digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *counter, 16);
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) return false;
    return "email/" + std::string(name) == mail_file_name(*counter);
}

// A mail file's temporary name ("m%4X.txt.tmp", "m%4X.txt.tmp.N").
bool is_unfinished_mail_name(std::string_view name) {
    const std::size_t at = name.rfind(".tmp");
    if (at == std::string_view::npos) return false;
    std::string_view rest = name.substr(at + 4);
    if (!rest.empty() && (rest[0] != '.' || rest.size() == 1 ||
                          rest.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
        return false;
    std::uint32_t counter = 0;
    return counter_of(name.substr(0, at), &counter);
}

}  // namespace

void mail_remove_unfinished_files() {
    DIR* d = ::opendir("email");
    if (d == nullptr) return;
    std::vector<std::string> unfinished;
    while (dirent* e = ::readdir(d))
        if (is_unfinished_mail_name(e->d_name)) unfinished.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : unfinished) {
        const std::string path = "email/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0)
            con_print("[SMTP unfinished mail file %s left by an interrupted message: removed]\n", path.c_str());
    }
}

std::string mail_file_name(std::uint32_t counter) {
    char name[32];
    std::snprintf(name, sizeof name, "email/m%4X.txt", static_cast<unsigned>(counter));
    return name;
}

std::string mail_take_file_name() {
    // The counter is a 32-bit field that wraps; it is kept as an int.
    return mail_file_name(static_cast<std::uint32_t>(db_take_mail_counter()));
}

void mail_recover_counter() {
    DIR* d = ::opendir("email");
    if (d == nullptr) return;
    bool any = false;
    std::uint32_t highest = 0;
    while (dirent* e = ::readdir(d)) {
        std::uint32_t n = 0;
        if (counter_of(e->d_name, &n) && (!any || n > highest)) {
            highest = n;
            any = true;
        }
    }
    ::closedir(d);
    const auto counter = static_cast<std::uint32_t>(db_get_mail_counter());
    if (!any || highest < counter || highest == 0xFFFFFFFFu) return;
    db_set_mail_counter(static_cast<int>(highest + 1u));
    con_print("[SMTP mail counter %u is behind the mail files: the next file is %s]\n", counter,
              mail_file_name(highest + 1u).c_str());
}

std::string mail_domain() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    for (char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) <= ' ' || static_cast<unsigned char>(*p) >= 0x7F) *p = '-';
    return name;
}

void smtp_greet() {
    smtp_client_gone();
    send_line("220 " + mail_domain() + " ESMTP HF station mail queue");
}

void smtp_client_gone() {
    discard_file();
    g_smtp.state = kSmtpCommand;
    g_smtp.lines.clear();
    g_smtp.have_name = false;
    g_smtp.recipients.clear();
}

bool smtp_receive(const char* data, std::size_t n) {
    std::string line;
    while (n > 0) {
        if (g_smtp.state == kSmtpData) {
            const std::size_t used = handle_data(data, n);
            data += used;
            n -= used;
            continue;
        }
        switch (g_smtp.lines.next(&data, &n, &line)) {
            case MailLineReader::Got::kLine:
                if (!handle_line(line)) return false;
                break;
            case MailLineReader::Got::kTooLong:
                con_print("[SMTP command line over %zu bytes: refused]\n", kSmtpLineLimit);
                smtp_send("500 5.5.2 Line too long\r\n");
                break;
            case MailLineReader::Got::kNothing: break;
        }
    }
    return true;
}

bool smtp_line_pending() { return g_smtp.state == kSmtpCommand && g_smtp.lines.pending(); }
