// The openers the menu calls: each runs its dialog modally, loaded.
#include <QDialog>
#include <QTimer>

#include "datalink/bridge.h"
#include "dlg_fixture.h"
#include "ui/dialogs/dbm_message_dlg.h"
#include "ui/dialogs/dtm_message_dlg.h"
#include "ui/dialogs/email_config_dlg.h"
#include "ui/dialogs/file_transfer_dlg.h"
#include "ui/dialogs/fs1052_options_dlg.h"
#include "ui/dialogs/ftp_config_dlg.h"
#include "ui/dialogs/lp_keys_dlg.h"
#include "ui/dialogs/modem_message_dlg.h"
#include "ui/dialogs/modem_options_dlg.h"
#include "ui/dialogs/tcp_interface_config_dlg.h"
#include "ui/dialogs/tracing_dlg.h"
#include "ui/dialogs/transfer_key_dlg.h"

namespace {

class DialogOpenTest : public DialogFixture {
protected:
    void TearDown() override {
        bridge_stop();
        DialogFixture::TearDown();
    }
};

TEST_F(DialogOpenTest, EachOpenerRunsItsDialogModallyUntilClosed) {
    const struct {
        void (*open)(QWidget*);
        const char* title;
    } openers[] = {
        {dlg_open_modem_options, "MIL-STD 188-110 Options"},
        {dlg_open_fs1052_options, "FS-1052 Options"},
        {dlg_open_lp_keys, "Linking Protection Keys"},
        {dlg_open_transfer_key, "Data Transfer Encryption Key"},
        {dlg_open_dtm_message, "Enter DTM Message"},
        {dlg_open_dbm_message, "Enter DBM Message"},
        {dlg_open_modem_message, "Enter MIL-STD 188-110 Message"},
        {dlg_open_file_transfer, "File Transfer Dialog"},
        {dlg_open_email_config, "Email Configuration"},
        {dlg_open_ftp_config, "FTP Configuration"},
        {dlg_open_tcp_interface_config, "QUELM Configuration"},
        {dlg_open_tracing, "Tracing"},
    };
    for (const auto& o : openers) {
        SCOPED_TRACE(o.title);
        QString seen;
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen = d->windowTitle();
                d->reject();
            }
        });
        o.open(nullptr);
        EXPECT_EQ(seen.toStdString(), o.title);
    }
    // Closing with the close box stored nothing.
    EXPECT_EQ(db_get_modem_use(), 0);
    EXPECT_EQ(db_config()->secure_transfer, 0);
}

}  // namespace
