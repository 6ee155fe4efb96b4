// Mail that the server acknowledges is on the disk: the mail file and the
// queue line are synced before the 250 after DATA, and a failure at any
// step is answered with an error, leaves no torn or half-named file and no
// queue line for mail the client was told failed.
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/db.h"
#include "datalink/mail/mail.h"
#include "datalink/mail/mail_support.h"
#include "platform/plat_file.h"

namespace {

namespace fs = std::filesystem;

struct Step {
    PlatFileStep step;
    std::string path;
    bool operator==(const Step&) const = default;
};

class MailDurable : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        write_routes("*.example.net SHIP\n");
        db_set_mail_counter(1);
        plat_file_set_step_hook([this](PlatFileStep s, const std::string& p) {
            std::lock_guard<std::mutex> lock(mutex_);
            steps_.push_back({s, p});
            // The queue's steps fail only at the message's end, not at RCPT.
            if (s == PlatFileStep::kRename) message_named_ = true;
            const bool armed = p != kMailQueueFile || message_named_;
            return s == fail_.step && p == fail_.path && armed ? EIO : 0;
        });
        start();
    }
    void TearDown() override {
        plat_file_set_step_hook(nullptr);
        MailTest::TearDown();
    }
    std::vector<Step> steps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return steps_;
    }
    std::set<std::string> files() {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator("email")) out.insert(e.path().filename().string());
        return out;
    }
    // One message; the reply to its end.
    std::string send_message(const std::string& body) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            message_named_ = false;
        }
        RawClient c(smtp_port_);
        EXPECT_FALSE(c.read_line().empty());
        c.send("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<bob@ship.example.net>\r\nDATA\r\n" + body + "\r\n.\r\n");
        EXPECT_EQ(c.read(kHeloOk.size() + 16 + kDataGo.size()), kHeloOk + "250 OK\r\n250 OK\r\n" + kDataGo);
        return c.read_line();
    }
    std::mutex mutex_;
    std::vector<Step> steps_;
    bool message_named_ = false;
    Step fail_{static_cast<PlatFileStep>(-1), ""};
};

// By the time the client reads 250, the file was synced under its
// temporary name, given its name, its folder synced, and the queue line
// written and synced.
TEST_F(MailDurable, The250AfterDataComesOnlyOnceMailAndQueueAreSynced) {
    ASSERT_EQ(send_message("body"), "250 OK\r\n");
    const std::string tmp = "email/m   1.txt.tmp";
    const std::vector<Step> want = {// RCPT: the queue file is made, its folder synced.
                                    {PlatFileStep::kCreate, kMailQueueFile},
                                    {PlatFileStep::kWrite, kMailQueueFile},
                                    {PlatFileStep::kSync, kMailQueueFile},
                                    {PlatFileStep::kSyncDir, "email"},
                                    // DATA and its end.
                                    {PlatFileStep::kCreate, tmp},
                                    {PlatFileStep::kWrite, tmp},
                                    {PlatFileStep::kWrite, tmp},
                                    {PlatFileStep::kSync, tmp},
                                    {PlatFileStep::kRename, "email/m   1.txt"},
                                    {PlatFileStep::kSyncDir, "email"},
                                    {PlatFileStep::kCreate, kMailQueueFile},
                                    {PlatFileStep::kWrite, kMailQueueFile},
                                    {PlatFileStep::kSync, kMailQueueFile}};
    // The data may come in one receive or two.
    std::vector<Step> got = steps();
    if (got.size() == want.size() - 1) got.insert(got.begin() + 5, want[5]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(read_file("email/m   1.txt"), "body\r\n.\r\n");
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   1.txt SHIP 0\n");
}

// Every failing step gets an error reply, a log line saying what failed,
// no queue line and no file left behind (the client's retry would make a
// second copy of a kept one), nothing temporary either. The next message,
// with the disk well again, is queued once.
TEST_F(MailDurable, AFailureAtAnyStepIsNeverAcknowledged) {
    const std::string mail_error = "451 Unable to open Mail File\r\n";
    const std::string queue_error = "451 Unable to open ALE Queue File\r\n";
    struct Case {
        PlatFileStep step;
        const char* path;  // %s: the mail file's name
        const std::string* reply;
        const char* logged;  // %s: the mail file's name
    } cases[] = {
        {PlatFileStep::kCreate, "%s.tmp", &mail_error, "451 Unable to open Mail File: %s: Input/output error"},
        {PlatFileStep::kWrite, "%s.tmp", &mail_error, "451 Unable to open Mail File: %s: Input/output error"},
        {PlatFileStep::kSync, "%s.tmp", &mail_error, "451 Unable to open Mail File: %s: Input/output error"},
        {PlatFileStep::kRename, "%s", &mail_error, "451 Unable to open Mail File: %s: Input/output error"},
        {PlatFileStep::kSyncDir, "email", &mail_error, "451 Unable to open Mail File: %s: Input/output error"},
        {PlatFileStep::kWrite, kMailQueueFile, &queue_error,
         "451 Unable to open ALE Queue File: email/mtxq.txt: Input/output error"},
        {PlatFileStep::kSync, kMailQueueFile, &queue_error,
         "451 Unable to open ALE Queue File: email/mtxq.txt: Input/output error"},
    };
    std::set<std::string> kept = {"mroute.txt"};
    std::map<std::string, int> told;  // each failure's log line, and how often it is due
    std::string queue;
    for (const Case& k : cases) {
        const std::string name = mail_file_name(static_cast<std::uint32_t>(db_get_mail_counter()));
        SCOPED_TRACE(static_cast<int>(k.step));
        SCOPED_TRACE(k.path);
        char path[64];
        std::snprintf(path, sizeof path, k.path, name.c_str());
        fail_ = {k.step, path};
        char logged[128];
        std::snprintf(logged, sizeof logged, k.logged, name.c_str());
        const std::string line = "[SMTP " + std::string(logged) + "]\n";
        EXPECT_EQ(send_message("lost?"), *k.reply);
        EXPECT_TRUE(console_.wait_for(line, ++told[line])) << console_.joined();
        if (fs::exists(kMailQueueFile)) kept.insert("mtxq.txt");
        EXPECT_EQ(files(), kept);
        EXPECT_EQ(exists(kMailQueueFile) ? read_file(kMailQueueFile) : "", queue);
    }
    fail_ = {static_cast<PlatFileStep>(-1), ""};
    const std::string name = mail_file_name(static_cast<std::uint32_t>(db_get_mail_counter()));
    EXPECT_EQ(send_message("kept"), "250 OK\r\n");
    // Each failure was logged once.
    for (const auto& [line, n] : told) EXPECT_EQ(console_.count(line), n) << line;
    EXPECT_EQ(read_file(name), "kept\r\n.\r\n");
    EXPECT_EQ(read_file(kMailQueueFile), name + " SHIP 0\n");
}

}  // namespace
