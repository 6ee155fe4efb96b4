#include "datalink/mail/mail_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "core/db.h"
#include "datalink/mail/mail.h"
#include "datalink/svc.h"
#include "support/scratch.h"

WaitingConsole::WaitingConsole() {
    con_clear_screen();
    con_attach(this);
}

WaitingConsole::~WaitingConsole() { con_attach(nullptr); }

void WaitingConsole::line_added(std::string_view text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(text);
    }
    cv_.notify_all();
}

std::vector<std::string> WaitingConsole::lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int WaitingConsole::count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l == text;
    return n;
}

bool WaitingConsole::wait_for(const std::string& text, int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] {
        int k = 0;
        for (const auto& l : lines_) k += l == text;
        return k >= n;
    });
}

std::string WaitingConsole::joined() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const auto& l : lines_) all += l;
    return all;
}

RawClient::RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
}

RawClient::~RawClient() { close(); }

void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RawClient::send(std::string_view bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (r <= 0) return;
        done += static_cast<std::size_t>(r);
    }
}

std::string RawClient::read(std::size_t n) {
    std::string got;
    while (fd_ >= 0 && got.size() < n) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        char buf[512];
        ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

std::string RawClient::read_line() {
    std::string got;
    while (fd_ >= 0 && (got.empty() || got.back() != '\n') && got.size() < 4096) {
        std::string c = read(1);
        if (c.empty()) break;
        got += c;
    }
    return got;
}

bool RawClient::closed_by_peer() {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, 5000) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
}

void MailTest::SetUp() {
    std::string tmpl = test_scratch_path("mailtest.XXXXXX");
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    old_dir_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory("email");
    db_reset_for_test();
    db_set_file_name((dir_ + "/ALE.DAT").c_str());
    db_load();
    db_config()->tcp_address = htonl(INADDR_LOOPBACK);
}

void MailTest::TearDown() {
    mail_stop();
    mail_set_ports(-1, -1);
    mail_set_loopback_clients_remote_for_test(false);
    svc_set_idle_timeout_ms(-1);
    svc_set_command_timeout_ms(-1);
    svc_set_connection_timeout_ms(-1);
    mail_set_max_message(0);
    db_reset_for_test();
    db_set_file_name(nullptr);
    std::error_code ec;
    std::filesystem::current_path(old_dir_, ec);
    std::filesystem::remove_all(dir_, ec);
}

void MailTest::start() {
    mail_set_ports(0, 0);
    mail_start_servers();
    smtp_port_ = mail_smtp_port();
    pop3_port_ = mail_pop3_port();
    ASSERT_GT(smtp_port_, 0);
    ASSERT_GT(pop3_port_, 0);
}

void MailTest::write_routes(const std::string& text) {
    std::ofstream(kMailRouteFile, std::ios::binary | std::ios::trunc) << text;
}

std::string MailTest::read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool MailTest::exists(const std::string& path) { return std::filesystem::exists(path); }

void MailTest::chunk(RawClient& c, const std::string& text) {
    const long before = mail_chunks_handled();
    c.send(text);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mail_chunks_handled() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(mail_chunks_handled(), before) << "server did not take: " << text;
}

std::unique_ptr<RawClient> MailTest::smtp_client() {
    auto c = std::make_unique<RawClient>(smtp_port_);
    EXPECT_TRUE(c->connected());
    EXPECT_EQ(c->read(kGreet.size()), kGreet);
    return c;
}

std::string MailTest::run_python(const std::string& args, int* status) {
    // __FILE__ may be relative to the directory the test started in.
    std::string script =
        (std::filesystem::path(old_dir_) / std::filesystem::path(__FILE__).parent_path() / "mail_clients.py").string();
    return run_shell("python3 '" + script + "' " + args, status);
}

std::string MailTest::run_shell(const std::string& line, int* status) {
    std::string command = line + " 2>&1";
    std::FILE* p = ::popen(command.c_str(), "r");
    std::string out;
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = ::pclose(p);
    return out;
}
