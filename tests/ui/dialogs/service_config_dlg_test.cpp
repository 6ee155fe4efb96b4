// The service dialogs: the mail servers, the secure-transfer switch, the
// TCP interface's address and port, and the trace switches.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include <cstddef>
#include <fstream>
#include <iterator>

#include "datalink/bridge.h"
#include "datalink/bridge_link.h"
#include "datalink/mail/mail.h"
#include "datalink/quelm/quelm.h"
#include "dlg_fixture.h"
#include "ui/dialogs/email_config_dlg.h"
#include "ui/dialogs/ftp_config_dlg.h"
#include "ui/dialogs/tcp_interface_config_dlg.h"
#include "ui/dialogs/tracing_dlg.h"

namespace {

class ServiceConfigTest : public DialogFixture {
protected:
    void TearDown() override {
        mail_stop();
        mail_set_ports(-1, -1);
        quelm_stop();
        DialogFixture::TearDown();
    }
    // A field of the saved configuration ("" when nothing was saved).
    std::int32_t saved_int(std::size_t offset_in_config) {
        std::ifstream in(db_file_, std::ios::binary);
        std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t at = offsetof(StationDatabase, config) + offset_in_config;
        if (image.size() < at + 4) return -1;
        std::int32_t v;
        std::memcpy(&v, image.data() + at, 4);
        return v;
    }
    static std::uint32_t address_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        const std::uint8_t bytes[4] = {a, b, c, d};
        std::uint32_t v;
        std::memcpy(&v, bytes, 4);
        return v;
    }
};

TEST_F(ServiceConfigTest, EmailSwitchStartsAndStopsTheServersAndTheSecureSwitchIsSaved) {
    mail_set_ports(0, 0);
    CEmailConfigDlg d;
    d.OnInitDialog();
    EXPECT_FALSE(d.enable_check()->isChecked());
    d.enable_check()->setChecked(true);
    d.secure_check()->setChecked(true);
    d.ok_button()->click();
    EXPECT_TRUE(mail_running());
    EXPECT_EQ(db_get_email_enabled(), 1);
    EXPECT_EQ(saved_int(offsetof(StationConfig, secure_email)), 1);

    CEmailConfigDlg off;
    off.OnInitDialog();
    EXPECT_TRUE(off.enable_check()->isChecked());
    EXPECT_TRUE(off.secure_check()->isChecked());
    off.enable_check()->setChecked(false);
    off.ok_button()->click();
    EXPECT_FALSE(mail_running());
    EXPECT_EQ(db_get_email_enabled(), 0);
}

TEST_F(ServiceConfigTest, SecureTransferSwitchIsStoredAndSaved) {
    CFtpConfigDlg d;
    d.OnInitDialog();
    EXPECT_FALSE(d.secure_check()->isChecked());
    d.secure_check()->setChecked(true);
    d.ok_button()->click();
    EXPECT_EQ(db_config()->secure_transfer, 1);
    EXPECT_EQ(saved_int(offsetof(StationConfig, secure_transfer)), 1);
    CFtpConfigDlg cancelled;
    cancelled.OnInitDialog();
    EXPECT_TRUE(cancelled.secure_check()->isChecked());
    cancelled.secure_check()->setChecked(false);
    cancelled.reject();
    EXPECT_EQ(db_config()->secure_transfer, 1);
}

TEST_F(ServiceConfigTest, AddressShowsInDottedOrderAndPortInHostOrder) {
    db_config()->tcp_address = address_of(192, 168, 1, 20);
    db_set_tcp_port(htons(5000));
    CTcpInterfaceConfigDlg d;
    d.OnInitDialog();
    const char* want[4] = {"192", "168", "1", "20"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.octet_edit(i)->text(), want[i]);
    EXPECT_EQ(d.port_edit()->text(), "5000");
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(db_get_tcp_address(), address_of(192, 168, 1, 20));
    EXPECT_EQ(db_get_tcp_port(), htons(5000));
    EXPECT_EQ(static_cast<std::uint32_t>(saved_int(offsetof(StationConfig, tcp_port))), htons(5000));
    EXPECT_FALSE(quelm_started());
}

TEST_F(ServiceConfigTest, OctetsAndPortOutsideTheirRangesAreRefusedWithNothingStored) {
    const struct {
        int field;  // 0..3 octets, 4 port
        const char* text;
        bool accepted;
    } cases[] = {
        {0, "0", true}, {0, "255", true},   {3, "256", false},   {2, "-1", false}, {1, "x", false},
        {4, "0", true}, {4, "65535", true}, {4, "65536", false}, {4, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.text);
        db_config()->tcp_address = address_of(10, 0, 0, 1);
        db_set_tcp_port(htons(1234));
        dlg_test_boxes().clear();
        CTcpInterfaceConfigDlg d;
        d.OnInitDialog();
        QLineEdit* edit = c.field < 4 ? d.octet_edit(c.field) : d.port_edit();
        edit->setText(c.text);
        d.ok_button()->click();
        EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(dlg_test_boxes().size(), 1u);
            EXPECT_EQ(dlg_test_boxes()[0].text,
                      c.field < 4 ? "Enter a whole number from 0 to 255." : "Enter a whole number from 0 to 65535.");
            EXPECT_EQ(db_get_tcp_address(), address_of(10, 0, 0, 1));
            EXPECT_EQ(db_get_tcp_port(), htons(1234));
        }
    }
}

TEST_F(ServiceConfigTest, InterfaceSwitchStartsTheListenerWhichKeepsItsPortUntilRestarted) {
    db_config()->tcp_address = address_of(127, 0, 0, 1);
    CTcpInterfaceConfigDlg d;
    d.OnInitDialog();
    d.port_edit()->setText("0");  // any free port
    d.enable_check()->setChecked(true);
    d.ok_button()->click();
    ASSERT_TRUE(quelm_started());
    EXPECT_EQ(db_get_tcp_enabled(), 1);
    // The listener binds on its own thread, a moment after the start.
    for (int i = 0; i < 1000 && quelm_listen_port() <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int port = quelm_listen_port();
    ASSERT_GT(port, 0);

    CTcpInterfaceConfigDlg change;
    change.OnInitDialog();
    EXPECT_TRUE(change.enable_check()->isChecked());
    change.port_edit()->setText(QString::number(port == 65535 ? 65534 : port + 1));
    change.ok_button()->click();
    EXPECT_EQ(quelm_listen_port(), port);

    CTcpInterfaceConfigDlg off;
    off.OnInitDialog();
    off.enable_check()->setChecked(false);
    off.ok_button()->click();
    EXPECT_FALSE(quelm_started());
    EXPECT_EQ(db_get_tcp_enabled(), 0);
}

TEST_F(ServiceConfigTest, TracesReachTheSettingsAndTheDataLinkAndASaveClearsThem) {
    CTracingDlg d;
    d.OnInitDialog();
    for (int i = 0; i < CTracingDlg::kChecks; ++i) EXPECT_FALSE(d.check(i)->isChecked());
    d.check(CTracingDlg::CHECK_EVENTS)->setChecked(true);
    d.check(CTracingDlg::CHECK_TIMERS)->setChecked(true);
    d.check(CTracingDlg::CHECK_FS1052)->setChecked(true);
    d.ok_button()->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(db_trace_events(), 1);
    EXPECT_EQ(db_trace_timers(), 1);
    EXPECT_EQ(db_trace_rx_words(), 0);
    EXPECT_EQ(db_trace_commands(), 0);
    EXPECT_EQ(db_config()->fs1052.trace, 1);
    EXPECT_EQ(bridge_link().parameters().trace, 1);
    EXPECT_EQ(bridge_link().parameters().bytes_per_frame, 100);
    EXPECT_EQ(saved_int(0), -1);  // nothing saved

    CTracingDlg shown;
    shown.OnInitDialog();
    EXPECT_TRUE(shown.check(CTracingDlg::CHECK_EVENTS)->isChecked());
    EXPECT_TRUE(shown.check(CTracingDlg::CHECK_FS1052)->isChecked());

    // Any dialog that saves switches every trace off.
    CFtpConfigDlg ftp;
    ftp.OnInitDialog();
    ftp.ok_button()->click();
    CTracingDlg after;
    after.OnInitDialog();
    for (int i = 0; i < CTracingDlg::kChecks; ++i) EXPECT_FALSE(after.check(i)->isChecked());
}

TEST_F(ServiceConfigTest, Screenshots) {
    CEmailConfigDlg email;
    email.OnInitDialog();
    screenshot(&email, "email_config");
    CFtpConfigDlg ftp;
    ftp.OnInitDialog();
    screenshot(&ftp, "ftp_config");
    db_config()->tcp_address = address_of(192, 168, 1, 20);
    db_set_tcp_port(htons(5000));
    CTcpInterfaceConfigDlg tcp;
    tcp.OnInitDialog();
    screenshot(&tcp, "tcp_interface_config");
    CTracingDlg tracing;
    tracing.OnInitDialog();
    screenshot(&tracing, "tracing");
}

}  // namespace
