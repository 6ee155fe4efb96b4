// The POP3 server: a log-in and a read-only view of the station's queued
// mail.
//
// The mailbox is the list of mail files that the queue file names, in its
// order and each once, taken when the client gives its password; it stays
// the same for the rest of the session (the maildrop lock of RFC 1939).
// Nothing is ever deleted or changed: the files are the send queue of the
// HF link. The log-in accepts any user name and password, so a client that
// is not on this machine is given an empty mailbox.
//
// A mail file holds a message as its SMTP client sent it: dot-stuffed and
// ending with CR LF "." CR LF. A POP3 client is given that text unstuffed,
// every line ending in CR LF, and message sizes are counted on it; the
// listing and the message text are dot-stuffed again on the way out.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/con.h"
#include "datalink/mail/mail.h"

namespace {

enum Pop3State : int { kPop3Authorisation = 1, kPop3Transaction = 2 };

struct Pop3Message {
    std::string file;        // "email/m%4X.txt"
    std::string uid;         // from the file name, so the same every session
    std::size_t octets = 0;  // of the message as served, before dot-stuffing
};

// The dialogue with the one client; only the POP3 thread touches it.
struct Pop3Session {
    int state = kPop3Authorisation;
    MailLineReader lines{kPop3LineLimit};
    bool with_mailbox = false;
    std::vector<Pop3Message> box;
};

Pop3Session g_pop3;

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

// A whole unsigned decimal number, or nothing.
std::optional<std::size_t> number(std::string_view text) {
    std::size_t value = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return value;
}

// A regular file's bytes; nothing when it cannot be opened or read (a FIFO
// or device never blocks the server: it is refused unread), or when its
// name is a symbolic link (which could point anywhere).
std::optional<std::string> read_regular_file(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r > 0) {
            text.append(buf, static_cast<std::size_t>(r));
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

// The mail file a queue line names: exactly a name the SMTP server gives
// ("email/m%4X.txt"), followed by a blank or the end of the line; empty for
// anything else, so that no other file is ever read.
std::string queue_line_file(std::string_view line) {
    constexpr std::string_view kHead = "email/m";
    constexpr std::string_view kTail = ".txt";
    if (line.substr(0, kHead.size()) != kHead) return {};
    const std::size_t tail = line.find(kTail, kHead.size());
    if (tail == std::string_view::npos) return {};
    const std::size_t end = tail + kTail.size();
    if (end < line.size() && line[end] != ' ') return {};
    std::string_view digits = line.substr(kHead.size(), tail - kHead.size());
    digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
    std::uint32_t counter = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), counter, 16);
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) return {};
    std::string name(line.substr(0, end));
    return name == mail_file_name(counter) ? name : std::string();
}

// "m" and the file's hexadecimal number: printable, no blanks.
std::string uid_of(const std::string& file) {
    std::string uid = "m";
    for (std::size_t i = 7; i + 4 < file.size(); ++i)
        if (file[i] != ' ') uid += file[i];
    return uid;
}

// The message of a mail file as lines without their line ends: the end
// sequence dropped, line ends CR LF or LF, one leading dot of each line
// removed. The views point into text.
std::vector<std::string_view> message_lines(std::string_view text) {
    constexpr std::string_view kEnd = "\r\n.\r\n";
    if (text.size() >= kEnd.size() && text.substr(text.size() - kEnd.size()) == kEnd) text.remove_suffix(3);
    // An empty message: the end sequence's first line end was the DATA
    // command's.
    else if (text == ".\r\n") return {};
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '.') line.remove_prefix(1);
        lines.push_back(line);
    }
    return lines;
}

std::size_t octets_of(const std::vector<std::string_view>& lines) {
    std::size_t n = 0;
    for (std::string_view line : lines) n += line.size() + 2;
    return n;
}

// The mailbox as the queue file names it now.
void take_snapshot() {
    g_pop3.box.clear();
    if (!g_pop3.with_mailbox) return;
    std::optional<std::string> queue = read_regular_file(kMailQueueFile);
    if (!queue) return;  // nothing queued yet
    std::string_view rest(*queue);
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        const std::string file = queue_line_file(line);
        if (file.empty()) continue;
        auto same = [&](const Pop3Message& m) { return m.file == file; };
        if (std::any_of(g_pop3.box.begin(), g_pop3.box.end(), same)) continue;
        std::optional<std::string> text = read_regular_file(file);
        if (!text) {
            con_print("[POP3 mail file %s cannot be read: not listed]\n", file.c_str());
            continue;
        }
        g_pop3.box.push_back({file, uid_of(file), octets_of(message_lines(*text))});
    }
}

// The message a number text names, or null.
const Pop3Message* message_at(std::string_view text) {
    std::optional<std::size_t> n = number(text);
    if (!n || *n < 1 || *n > g_pop3.box.size()) return nullptr;
    return &g_pop3.box[*n - 1];
}

std::size_t index_of(const Pop3Message* m) { return static_cast<std::size_t>(m - g_pop3.box.data()) + 1; }

// A message's text now, or nothing when its file can no longer be read or
// is no longer the message listed.
std::optional<std::string> read_message(const Pop3Message& m) {
    std::optional<std::string> text = read_regular_file(m.file);
    if (text && octets_of(message_lines(*text)) == m.octets) return text;
    con_print("[POP3 mail file %s cannot be read]\n", m.file.c_str());
    return std::nullopt;
}

void append_stuffed(std::string* out, std::string_view line) {
    if (!line.empty() && line.front() == '.') *out += '.';
    *out += line;
    *out += "\r\n";
}

// LIST and UIDL: one message, or every message as a multi-line reply.
void listing(const std::string& arg, std::string (*column)(const Pop3Message&)) {
    if (!arg.empty()) {
        const Pop3Message* m = message_at(arg);
        if (m == nullptr) pop3_send("-ERR no such message\r\n");
        else pop3_send("+OK " + std::to_string(index_of(m)) + " " + column(*m) + "\r\n");
        return;
    }
    std::string out = "+OK " + std::to_string(g_pop3.box.size()) + " messages\r\n";
    for (std::size_t i = 0; i < g_pop3.box.size(); ++i)
        out += std::to_string(i + 1) + " " + column(g_pop3.box[i]) + "\r\n";
    out += ".\r\n";
    pop3_send(out);
}

std::string octets_column(const Pop3Message& m) { return std::to_string(m.octets); }
std::string uid_column(const Pop3Message& m) { return m.uid; }

// RETR (body_lines none: the whole message) and TOP (the header and that
// many lines of the body).
void send_message(const Pop3Message& m, std::optional<std::size_t> body_lines) {
    std::optional<std::string> text = read_message(m);
    if (!text) {
        pop3_send("-ERR message cannot be read\r\n");
        return;
    }
    const std::vector<std::string_view> lines = message_lines(*text);
    std::size_t count = lines.size();
    if (body_lines) {
        // The header ends at the first empty line, which is sent too.
        const auto blank = std::find(lines.begin(), lines.end(), std::string_view());
        const std::size_t header = static_cast<std::size_t>(blank - lines.begin());
        count = header == lines.size() ? header : header + 1 + std::min(*body_lines, lines.size() - header - 1);
    }
    std::string out = body_lines ? std::string("+OK\r\n") : "+OK " + std::to_string(m.octets) + " octets\r\n";
    out.reserve(out.size() + m.octets + m.octets / 16 + 3);
    for (std::size_t i = 0; i < count; ++i) append_stuffed(&out, lines[i]);
    out += ".\r\n";
    pop3_send(out);
}

void top(const std::string& arg) {
    const std::size_t blank = arg.find(' ');
    const Pop3Message* m = message_at(std::string_view(arg).substr(0, blank));
    if (m == nullptr) {
        pop3_send("-ERR no such message\r\n");
        return;
    }
    std::string_view rest = blank == std::string::npos ? std::string_view() : std::string_view(arg).substr(blank);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    std::optional<std::size_t> lines = number(rest);
    if (!lines) {
        pop3_send("-ERR TOP takes a message number and a number of lines\r\n");
        return;
    }
    send_message(*m, lines);
}

void transaction(const char* text) {
    const std::string arg = argument(text);
    if (starts_with(text, "STAT")) {
        std::size_t octets = 0;
        for (const Pop3Message& m : g_pop3.box) octets += m.octets;
        pop3_send("+OK " + std::to_string(g_pop3.box.size()) + " " + std::to_string(octets) + "\r\n");
    } else if (starts_with(text, "LIST")) {
        listing(arg, octets_column);
    } else if (starts_with(text, "UIDL")) {
        listing(arg, uid_column);
    } else if (starts_with(text, "RETR")) {
        const Pop3Message* m = message_at(arg);
        if (m == nullptr) pop3_send("-ERR no such message\r\n");
        else send_message(*m, std::nullopt);
    } else if (starts_with(text, "TOP ")) {
        top(arg);
    } else if (starts_with(text, "DELE")) {
        if (message_at(arg) == nullptr) pop3_send("-ERR no such message\r\n");
        else pop3_send("-ERR messages are kept: they are the station's send queue\r\n");
    } else if (starts_with(text, "NOOP") || starts_with(text, "RSET")) {
        pop3_send("+OK\r\n");
    } else {
        pop3_send("-ERR command not supported\r\n");
    }
}

}  // namespace

void pop3_greet(bool with_mailbox) {
    g_pop3 = Pop3Session{};
    g_pop3.with_mailbox = with_mailbox;
    pop3_send("+OK POP3 Server Ready\r\n");
}

bool pop3_handle_line(const char* text) {
    // Passwords never reach the log.
    con_print("[POP3 %s (%zu bytes)]\n", mail_log_text(text).c_str(), std::strlen(text));

    if (starts_with(text, "QUIT")) {
        pop3_send("+OK\r\n");
        return false;
    }
    if (starts_with(text, "CAPA")) {
        pop3_send("+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n");
    } else if (starts_with(text, "STLS")) {
        // RFC 2595: a server without TLS answers -ERR and the dialogue goes
        // on in the clear.
        pop3_send("-ERR TLS is not offered by this server\r\n");
    } else if (g_pop3.state == kPop3Authorisation) {
        if (starts_with(text, "USER")) {
            pop3_send("+OK\r\n");
        } else if (starts_with(text, "PASS")) {
            g_pop3.state = kPop3Transaction;
            take_snapshot();
            pop3_send("+OK\r\n");
        } else {
            pop3_send("-ERR log in with USER and PASS first\r\n");
        }
    } else {
        transaction(text);
    }
    return true;
}

bool pop3_receive(const char* data, std::size_t n) {
    std::string line;
    while (n > 0) {
        switch (g_pop3.lines.next(&data, &n, &line)) {
            case MailLineReader::Got::kLine:
                if (!pop3_handle_line(line.c_str())) return false;
                break;
            case MailLineReader::Got::kTooLong:
                con_print("[POP3 command line over %zu bytes: refused]\n", kPop3LineLimit);
                pop3_send("-ERR line too long\r\n");
                break;
            case MailLineReader::Got::kNothing: break;
        }
    }
    return true;
}

bool pop3_line_pending() { return g_pop3.lines.pending(); }
