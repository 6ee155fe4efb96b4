// The headless station's TCP interface as a client on 127.0.0.1 meets it:
// where it listens, command files it is asked to load, and a quit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/crc16.h"
#include "core/db.h"
#include "e2e/air_support.h"
#include "e2e/loopback_support.h"

namespace {

std::string shell(const std::string& line) {
    std::string out;
    if (std::FILE* p = ::popen((line + " 2>&1").c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(StationServices, TcpClientMeetsLoopbackGuardedCommandFilesAndAQuitThatSaves) {
    AirDir dir;
    AirChannel air(dir, 2);
    ASSERT_TRUE(air.ready());
    const std::string home = dir.path() + "/A";
    ASSERT_TRUE(std::filesystem::create_directory(home));
    ASSERT_EQ(::mkfifo((home + "/pipe.qrg").c_str(), 0600), 0);
    const int port = loopback_free_port();
    AirProcess station;
    // /P<port> and nothing else: the TCP interface on loopback only.
    ASSERT_TRUE(station.start(
        {air_program("hfstation-headless"), "/P" + std::to_string(port)}, home,
        {"HFSTATION_AUDIO=stream", "HFSTATION_AUDIO_TX=" + air.tx_path(1), "HFSTATION_AUDIO_RX=" + air.rx_path(1)}));
    ASSERT_FALSE(
        station.wait_for("TCP interface listening on 127.0.0.1 port " + std::to_string(port), AirMs(30000)).empty())
        << station.text();
    const std::string listening = shell("ss -Hltn 'sport = :" + std::to_string(port) + "'");
    EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << listening;
    EXPECT_EQ(listening.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << listening;
    EXPECT_EQ(listening.find("*:" + std::to_string(port)), std::string::npos) << listening;
    // The folders of received files and mail are there from the start: the
    // start-up makes them just after the TCP interface reports listening,
    // on its own thread, so on a loaded machine a moment later.
    bool folders = false;
    for (int i = 0; i < 600 && !folders; ++i) {
        folders = std::filesystem::is_directory(home + "/download") && std::filesystem::is_directory(home + "/email");
        if (!folders) ::usleep(50000);
    }
    EXPECT_TRUE(std::filesystem::is_directory(home + "/download"));
    EXPECT_TRUE(std::filesystem::is_directory(home + "/email"));

    LoopbackClient client(port);
    ASSERT_TRUE(client.ok());
    EXPECT_NE(client.ask("CMDADD OTHER W2XYZ", "OK").find("OK"), std::string::npos);
    // A queued mail and a copy of a station database in the station's own
    // folder: a client's LOAD CONFIG of them shows nothing of either.
    std::ofstream(home + "/email/m  11.txt", std::ios::binary)
        << "From: op@station\r\nSubject: SECRETPLAN\r\n\r\nADD OTHER W9BAD\r\n.\r\n";
    {
        std::string image(kDbImageSize, '\0');
        std::memcpy(image.data() + 100, "KEYFRAGMENT ADD OWN\n", 20);
        std::ofstream(home + "/COPY.DAT", std::ios::binary).write(image.data(), static_cast<long>(image.size()));
    }
    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        {"CMDLOAD CONFIG \"/etc/passwd\"", "* /etc/passwd IS OUTSIDE THE STATION FOLDER: NOT LOADED\n"},
        {"CMDLOAD CONFIG \"/dev/zero\"", "* /dev/zero IS NOT A COMMAND FILE: NOT LOADED\n"},
        {"CMDLOAD CONFIG \"pipe.qrg\"", "* pipe.qrg IS NOT A COMMAND FILE: NOT LOADED\n"},
        {"CMDLOAD CONFIG \"email/m  11.txt\"", "* email/m  11.txt IS NOT A COMMAND FILE: NOT LOADED\n"},
        {"CMDLOAD CONFIG \"COPY.DAT\"", "* COPY.DAT IS NOT A COMMAND FILE: NOT LOADED\n"},
    };
    for (const Case& k : cases) {
        const std::string got = client.ask(k.command, std::string(k.reply) + "OK");
        EXPECT_NE(got.find(std::string(k.reply) + "OK"), std::string::npos) << k.command << " got " << got;
        EXPECT_EQ(got.find("ROOT"), std::string::npos) << got;
        for (const char* secret : {"FROM", "SECRETPLAN", "W9BAD", "KEYFRAGMENT", "SYNTAX"})
            EXPECT_EQ(got.find(secret), std::string::npos) << k.command << " got " << got;
    }
    // Still answering, and the operator's own line too.
    EXPECT_NE(client.ask("CH", "OK").find("OK"), std::string::npos);
    station.send("MYADDRESS");
    EXPECT_FALSE(station.wait_for("MY ADDRESS", AirMs(30000)).empty());

    // A quit over TCP shuts down as File > Exit: the client hears EXIT, the
    // database is saved (the address added just before is in it) and the
    // process ends by itself with status 0.
    const std::string bye = client.ask("CMDQ", "EXIT");
    EXPECT_NE(bye.find("Goodbye......"), std::string::npos) << bye;
    EXPECT_NE(bye.find("EXIT"), std::string::npos) << bye;
    // Nothing else asks it to stop: the database file appears and the
    // listener goes away by themselves.
    std::string image;
    bool closed = false;
    for (int i = 0; i < 600 && !(closed && image.find("W2XYZ") != std::string::npos); ++i) {
        ::usleep(100000);
        std::ifstream saved(home + "/ALE.DAT", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>());
        closed = shell("ss -Hltn 'sport = :" + std::to_string(port) + "'").empty();
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(image.size(), 563728u);
    EXPECT_NE(image.find("W2XYZ"), std::string::npos);
    const int status = station.stop(AirMs(30000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The daily log holds the run's lines, the quit included.
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(home + "/owlog")) {
        std::ifstream in(entry.path(), std::ios::binary);
        log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(log.find("Goodbye......"), std::string::npos) << log;

    // The same station with the e-mail switch on (set in its file, as the
    // e-mail dialog would): SMTP and POP3 listen on loopback too.
    ASSERT_EQ(image.size(), kDbImageSize);
    const std::size_t field = offsetof(StationDatabase, config) + offsetof(StationConfig, email_enabled);
    const std::int32_t on = 1;
    std::memcpy(image.data() + field, &on, sizeof on);
    std::memset(image.data() + kDbImageSize - 4, 0, 4);
    int crc = 0;
    crc16_init(&crc);
    crc16_block(image.data(), image.size(), &crc);
    const std::int32_t stored = crc & 0xFFFF;
    std::memcpy(image.data() + kDbImageSize - 4, &stored, sizeof stored);
    std::ofstream(home + "/ALE.DAT", std::ios::binary | std::ios::trunc)
        .write(image.data(), static_cast<long>(image.size()));
    const int smtp = loopback_free_port();
    const int pop3 = loopback_free_port();
    AirProcess again;
    ASSERT_TRUE(again.start(
        {air_program("hfstation-headless")}, home,
        {"HFSTATION_AUDIO=stream", "HFSTATION_AUDIO_TX=" + air.tx_path(1), "HFSTATION_AUDIO_RX=" + air.rx_path(1),
         "HFSTATION_SMTP_PORT=" + std::to_string(smtp), "HFSTATION_POP3_PORT=" + std::to_string(pop3)}));
    for (const auto& [service, p] :
         {std::pair<std::string, int>{"TCP interface", port}, {"SMTP", smtp}, {"POP3", pop3}}) {
        SCOPED_TRACE(service);
        ASSERT_FALSE(
            again.wait_for(service + " listening on 127.0.0.1 port " + std::to_string(p), AirMs(30000), true).empty())
            << again.text();
        const std::string ss = shell("ss -Hltn 'sport = :" + std::to_string(p) + "'");
        EXPECT_NE(ss.find("127.0.0.1:" + std::to_string(p)), std::string::npos) << ss;
        EXPECT_EQ(ss.find("0.0.0.0:" + std::to_string(p)), std::string::npos) << ss;
        EXPECT_EQ(ss.find("*:" + std::to_string(p)), std::string::npos) << ss;
    }
    // The station's own database, asked for by a client: refused whole.
    {
        LoopbackClient c(port);
        ASSERT_TRUE(c.ok());
        const std::string got = c.ask("CMDLOAD CONFIG \"ALE.DAT\"", "OK\r\n");
        EXPECT_NE(got.find("* ALE.DAT IS NOT A COMMAND FILE: NOT LOADED\n"), std::string::npos) << got;
        for (const char* secret : {"W2XYZ", "SYNTAX", "-"}) EXPECT_EQ(got.find(secret), std::string::npos) << got;
    }
    const int again_status = again.stop(AirMs(30000));
    EXPECT_TRUE(WIFEXITED(again_status) && WEXITSTATUS(again_status) == 0) << again_status;
}

}  // namespace
