// The mail servers as the mail clients the set-up installs meet them:
// swaks, msmtp, curl and smtplib send each kind of message, and poplib,
// curl and fetchmail fetch what was queued; every message is compared byte
// for byte with what was sent. A line over 998 characters is refused by
// every sender alike.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/db.h"
#include "datalink/mail/mail.h"
#include "datalink/mail/mail_support.h"

namespace {

namespace fs = std::filesystem;

struct Kind {
    std::string name;
    std::string text;  // as the client is given it, CR LF line ends
    bool refused;      // a line over 998 characters
};

std::string headers(const std::string& subject) {
    return "From: op@station\r\nTo: bob@ship.example.net\r\nDate: Thu, 24 Dec 2026 12:00:00 +0000\r\n"
           "Message-ID: <" +
           subject + "@station>\r\nSubject: " + subject + "\r\n";
}

std::vector<Kind> kinds() {
    std::mt19937 rng(7);
    std::vector<Kind> k;
    k.push_back({"plain", headers("plain") + "\r\nHello over HF.\r\n", false});
    {
        static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string body;
        for (int line = 0; line < 60; ++line) {
            for (int i = 0; i < 76; ++i) body += b64[rng() % 64];
            body += "\r\n";
        }
        k.push_back({"attachment",
                     headers("attachment") +
                         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                         "--b1\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n--b1\r\n"
                         "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                         "Content-Disposition: attachment; filename=\"log.bin\"\r\n\r\n" +
                         body + "--b1--\r\n",
                     false});
    }
    k.push_back({"long line", headers("long") + "\r\n" + std::string(5000, 'a') + "\r\n", true});
    {
        std::string high;
        for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
        k.push_back({"8-bit", headers("eight") + "Content-Transfer-Encoding: 8bit\r\n\r\n" + high + "\r\n", false});
    }
    k.push_back({"UTF-8",
                 headers("utf8") + "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                                   "Gr\xc3\xbc\xc3\x9f"
                                   "e \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xbb\r\n",
                 false});
    k.push_back({"dot lines", headers("dots") + "\r\n.leading dot\r\n..two dots\r\n.\r\n. space\r\nlast\r\n", false});
    {
        std::string big = headers("big") + "\r\n";
        while (big.size() < (5u << 20)) big += std::string(76, static_cast<char>('a' + rng() % 26)) + "\r\n";
        k.push_back({"5 MB", big, false});
    }
    k.push_back({"998 characters", headers("line998") + "\r\n" + std::string(998, 'w') + "\r\n", false});
    k.push_back({"no final line end", headers("open") + "\r\nno line end here", false});
    k.push_back({"empty", "", false});
    return k;
}

// What a receiver is given: the text with every line ending in CR LF (a
// sender ends an open last line).
std::string as_received(const std::string& text) {
    if (text.empty() || text.substr(text.size() - 2) == "\r\n") return text;
    return text + "\r\n";
}

// A stored mail file as its message: the end sequence and the stuffed dots
// taken off (by this test's own reading, not the server's).
std::string unstuffed(const std::string& stored) {
    std::string body = stored;
    if (body == ".\r\n") return "";
    if (body.size() >= 5 && body.substr(body.size() - 5) == "\r\n.\r\n") body.resize(body.size() - 3);
    std::string out;
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t lf = body.find('\n', at);
        std::string line = body.substr(at, lf == std::string::npos ? std::string::npos : lf + 1 - at);
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        out += line;
        at = lf == std::string::npos ? body.size() : lf + 1;
    }
    return out;
}

std::string lf_only(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

class MailRealClients : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        write_routes("*.example.net SHIP\n");
        db_set_mail_counter(1);
        start();
        for (const char* tool : {"swaks", "msmtp", "curl", "fetchmail", "python3"}) {
            int status = 0;
            run_shell(std::string("command -v ") + tool, &status);
            if (status != 0) missing_ += std::string(missing_.empty() ? "" : ", ") + tool;
        }
        script_ = (fs::path(old_dir_) / fs::path(__FILE__).parent_path() / "mail_real_clients.py").string();
    }

    // Sends one message file with a client; true when it was accepted.
    bool send(const std::string& client, const std::string& file, std::string* out) {
        const std::string port = std::to_string(smtp_port_);
        const std::string path = dir_ + "/" + file;
        std::string line;
        if (client == "swaks")
            line = "swaks --server 127.0.0.1 --port " + port +
                   " --from op@station --to bob@ship.example.net --timeout 30 --suppress-data --data - < " + path;
        else if (client == "msmtp")
            line = "msmtp --host=127.0.0.1 --port=" + port +
                   " --tls=off --auth=off --from=op@station --set-from-header=off --set-date-header=off"
                   " --set-msgid-header=off --timeout=30 bob@ship.example.net < " +
                   path;
        else if (client == "curl")
            line = "curl -sS --max-time 60 smtp://127.0.0.1:" + port +
                   " --mail-from op@station --mail-rcpt bob@ship.example.net -T " + path;
        else line = "python3 '" + script_ + "' send " + port + " " + path;
        int status = 0;
        *out = run_shell(line, &status);
        if (client == "smtplib") return status == 0 && out->find("sent") != std::string::npos;
        return status == 0;
    }

    std::string missing_;
    std::string script_;
};

TEST_F(MailRealClients, EveryKindOfMessageGoesThroughEveryClientByteForByte) {
    if (!missing_.empty()) GTEST_SKIP() << "mail clients not installed (scripts/setup.sh installs them): " << missing_;
    const std::vector<Kind> all = kinds();
    const std::vector<std::string> senders = {"swaks", "msmtp", "curl", "smtplib"};
    // The messages queued, in order, and what each must read as.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Kind& k = all[i];
        const std::string file = "kind" + std::to_string(i) + ".eml";
        std::ofstream(file, std::ios::binary) << k.text;
        // swaks ends the data with a line end of its own, whatever the text
        // ends with: it is given the text without its last one.
        std::string open_end = k.text;
        if (open_end.size() >= 2 && open_end.substr(open_end.size() - 2) == "\r\n")
            open_end.resize(open_end.size() - 2);
        std::ofstream("swaks-" + file, std::ios::binary) << open_end;
        for (const std::string& client : senders) {
            // swaks takes empty data for a file name and sends nothing.
            if (client == "swaks" && k.text.empty()) continue;
            SCOPED_TRACE(client + " sending " + k.name);
            const std::string queue_before = read_file(kMailQueueFile);
            std::string out;
            const bool accepted = send(client, client == "swaks" ? "swaks-" + file : file, &out);
            EXPECT_EQ(accepted, !k.refused) << out;
            const std::string queue = read_file(kMailQueueFile);
            if (k.refused) {
                EXPECT_EQ(queue, queue_before);
                continue;
            }
            // One queue line, naming the message's own file.
            const std::string added = queue.substr(queue_before.size());
            ASSERT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << queue;
            ASSERT_NE(added.find(" SHIP 0\n"), std::string::npos) << added;
            const std::string name = added.substr(0, added.find(" SHIP 0\n"));
            // smtplib ends even empty data with a line end of its own.
            const std::string want = client == "smtplib" && k.text.empty() ? "\r\n" : as_received(k.text);
            EXPECT_EQ(unstuffed(read_file(name)), want) << name;
            expected.push_back(want);
        }
    }
    // Nothing of any message reached the log.
    const std::string log = console_.joined();
    EXPECT_EQ(log.find("Hello over HF"), std::string::npos);
    EXPECT_EQ(log.find("leading dot"), std::string::npos);
    EXPECT_EQ(log.find("wwwwwwww"), std::string::npos);

    // poplib
    fs::create_directory("poplib");
    int status = 0;
    std::string out = run_shell("python3 '" + script_ + "' fetch " + std::to_string(pop3_port_) + " poplib", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "fetched " + std::to_string(expected.size()) + "\n");
    for (std::size_t n = 0; n < expected.size(); ++n)
        EXPECT_TRUE(read_file("poplib/" + std::to_string(n + 1)) == expected[n]) << "poplib, message " << n + 1;

    // curl, one message at a time
    for (std::size_t n = 0; n < expected.size(); ++n) {
        out = run_shell("curl -sS --max-time 60 -u operator:secret pop3://127.0.0.1:" + std::to_string(pop3_port_) +
                            "/" + std::to_string(n + 1),
                        &status);
        EXPECT_EQ(status, 0);
        // curl passes on the line end in front of the final dot when the
        // message is empty.
        const bool curl_empty = expected[n].empty() && out == "\r\n";
        EXPECT_TRUE(out == expected[n] || curl_empty) << "curl, message " << n + 1 << ": " << out.substr(0, 200);
    }

    // fetchmail: keeps the mail (the server refuses DELE), adds no header,
    // hands each message to a delivery command of its own; without TLS only
    // when told so.
    fs::create_directory("fetched");
    std::ofstream("deliver.sh") << "n=1; while [ -e " << dir_ << "/fetched/$n ]; do n=$((n+1)); done; cat > " << dir_
                                << "/fetched/$n\n";
    {
        std::ofstream rc("fetchmailrc");
        rc << "poll 127.0.0.1 with proto POP3 port " << pop3_port_ << " timeout 60\n"
           << "  user \"operator\" there with password \"secret\" is \"root\" here\n"
           << "  options keep fetchall no rewrite sslproto '' mda \"/bin/sh " << dir_ << "/deliver.sh\"\n";
    }
    ::chmod("fetchmailrc", 0600);
    out = run_shell("HOME=" + dir_ + " fetchmail --invisible -f " + dir_ + "/fetchmailrc --pidfile " + dir_ +
                        "/fetchmail.pid --nosyslog",
                    &status);
    EXPECT_EQ(status, 0) << out;
    for (std::size_t n = 0; n < expected.size(); ++n) {
        // fetchmail hands a delivery command lines ending in LF, and puts a
        // notice of its own in the place of a message without a header.
        if (expected[n].find(':') == std::string::npos) {
            EXPECT_NE(read_file("fetched/" + std::to_string(n + 1)).find("Subject: Headerless mail"),
                      std::string::npos);
            continue;
        }
        EXPECT_TRUE(read_file("fetched/" + std::to_string(n + 1)) == lf_only(expected[n]))
            << "fetchmail, message " << n + 1 << ": " << read_file("fetched/" + std::to_string(n + 1)).substr(0, 300);
    }
}

// A send queue that cannot be opened (a link or a folder in its place) is
// a failure the station's operator mends: the clients are told to try
// again later (451, where a 5xx reply makes a mail system bounce the
// mail), and once it is mended the same message goes through.
TEST_F(MailRealClients, AQueueThatCannotBeOpenedIsATemporaryFailureForTheClients) {
    if (!missing_.empty()) GTEST_SKIP() << "mail clients not installed (scripts/setup.sh installs them): " << missing_;
    std::ofstream("plain.eml", std::ios::binary) << headers("again") << "\r\nOnce more.\r\n";
    std::ofstream("swaks-plain.eml", std::ios::binary) << headers("again") << "\r\nOnce more.";
    const std::string outside = dir_ + "/outside.txt";
    std::ofstream(outside) << "keep me\n";
    struct Case {
        const char* name;
        void (*block)(const std::string& outside);
    };
    const Case cases[] = {
        {"a link in its place", [](const std::string& o) { fs::create_symlink(o, kMailQueueFile); }},
        {"a folder in its place", [](const std::string&) { fs::create_directory(kMailQueueFile); }},
    };
    for (const Case& c : cases) {
        for (const std::string client : {"swaks", "msmtp"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + client);
            fs::remove_all(kMailQueueFile);
            c.block(outside);
            const std::string file = client == "swaks" ? "swaks-plain.eml" : "plain.eml";
            const std::string port = std::to_string(smtp_port_);
            const std::string input = " < " + dir_ + "/" + file + " 2>&1";
            int status = 0;
            std::string out;
            if (client == "swaks") {
                std::string line = "swaks --server 127.0.0.1 --port ";
                line += port;
                line += " --from op@station --to bob@ship.example.net --timeout 30 --data -";
                line += input;
                out = run_shell(line, &status);
                EXPECT_NE(out.find("<** 451 Unable to open ALE Queue File"), std::string::npos) << out;
                EXPECT_EQ(out.find("<** 5"), std::string::npos) << out;
            } else {
                std::string line = "msmtp --host=127.0.0.1 --port=";
                line += port;
                line += " --tls=off --auth=off --from=op@station --timeout=30 bob@ship.example.net";
                line += input;
                out = run_shell(line, &status);
                EXPECT_NE(out.find("server message: 451 Unable to open ALE Queue File"), std::string::npos) << out;
            }
            EXPECT_NE(status, 0);
            EXPECT_EQ(read_file(outside), "keep me\n");

            // Mended: the same message is taken.
            fs::remove_all(kMailQueueFile);
            std::string sent;
            EXPECT_TRUE(send(client, file, &sent)) << sent;
            EXPECT_NE(read_file(kMailQueueFile).find(" SHIP 0\n"), std::string::npos);
        }
    }
}

}  // namespace
