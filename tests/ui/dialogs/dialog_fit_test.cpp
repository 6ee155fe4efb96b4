// Every dialog of the window on the screen it must fit: 1024x768 at a scale
// of 1, 1920x1080 at a scale of 2 (the picture tests run a second time with
// QT_SCALE_FACTOR=2). Each opens with its labels and buttons readable and
// every control within reach, inside the dialog or in a scroll area that
// scrolls to it.
#include <QDialog>

#include <functional>
#include <memory>

#include "datalink/bridge.h"
#include "dlg_fixture.h"
#include "ui/app.h"
#include "ui/dialogs/address_dlg.h"
#include "ui/dialogs/ale_options_dlg.h"
#include "ui/dialogs/allcall_dlgs.h"
#include "ui/dialogs/amd_dlgs.h"
#include "ui/dialogs/aqc_dlgs.h"
#include "ui/dialogs/call_dlgs.h"
#include "ui/dialogs/channel_dlg.h"
#include "ui/dialogs/clear_dlgs.h"
#include "ui/dialogs/custom_port_dlg.h"
#include "ui/dialogs/dbm_message_dlg.h"
#include "ui/dialogs/dll_radio_dlg.h"
#include "ui/dialogs/dtm_message_dlg.h"
#include "ui/dialogs/email_config_dlg.h"
#include "ui/dialogs/file_transfer_dlg.h"
#include "ui/dialogs/fs1052_options_dlg.h"
#include "ui/dialogs/ftp_config_dlg.h"
#include "ui/dialogs/goto_channel_dlg.h"
#include "ui/dialogs/group_dlg.h"
#include "ui/dialogs/info_dlg.h"
#include "ui/dialogs/lp_keys_dlg.h"
#include "ui/dialogs/modem_message_dlg.h"
#include "ui/dialogs/modem_options_dlg.h"
#include "ui/dialogs/net_dlg.h"
#include "ui/dialogs/radio_control_panel_dlg.h"
#include "ui/dialogs/recorder_params_dlg.h"
#include "ui/dialogs/soundcard_dlg.h"
#include "ui/dialogs/tcp_interface_config_dlg.h"
#include "ui/dialogs/tracing_dlg.h"
#include "ui/dialogs/transfer_key_dlg.h"

namespace {

class DialogFitTest : public DialogFixture {
protected:
    void TearDown() override {
        bridge_stop();
        DialogFixture::TearDown();
    }
};

template <typename D>
std::function<std::unique_ptr<QDialog>()> make() {
    return [] { return std::make_unique<D>(nullptr); };
}

TEST_F(DialogFitTest, EveryDialogFitsTheScreenWithEveryControlInReach) {
    ChannelRecord panel_record{};
    const struct {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> open;
    } dialogs[] = {
        {"about", make<CAboutDlg>()},
        {"add-other-address", make<CAddOtherAddressDlg>()},
        {"add-own-address", make<CAddOwnAddressDlg>()},
        {"delete-other-address", make<CDeleteOtherAddressDlg>()},
        {"delete-own-address", make<CDeleteOwnAddressDlg>()},
        {"select-other-address", make<CSelectOtherAddressDlg>()},
        {"select-own-address", make<CSelectOwnAddressDlg>()},
        {"modify-other-address", make<CModifyOtherAddressDlg>()},
        {"modify-own-address", make<CModifyOwnAddressDlg>()},
        {"list-other-addresses", make<CListOtherAddressesDlg>()},
        {"reset-dynamic-addresses", make<CResetDynamicAddressesDlg>()},
        {"ale-options", make<CAleOptionsDlg>()},
        {"global-allcall", make<CGlobalAllcallDlg>()},
        {"global-anycall", make<CGlobalAnycallDlg>()},
        {"selective-allcall", make<CSelectiveAllcallDlg>()},
        {"selective-anycall", make<CSelectiveAnycallDlg>()},
        {"send-amd", make<CSendAmdMessageDlg>()},
        {"quick-amd", make<CQuickAmdDlg>()},
        {"operator-ack-confirm", make<COperatorAckConfirmDlg>()},
        {"terminate-own", make<CTerminateOwnDlg>()},
        {"operator-ack-request", make<COperatorAckRequestDlg>()},
        {"terminate-other", make<CTerminateOtherDlg>()},
        {"meet-me", make<CMeetMeDlg>()},
        {"channel-definition", make<CChannelDefinitionDlg>()},
        {"slot-assignment", make<CSlotAssignmentDlg>()},
        {"individual-call", make<CIndividualCallDlg>()},
        {"net-call", make<CNetCallDlg>()},
        {"group-call", make<CGroupCallDlg>()},
        {"add-channel", make<CAddChannelDlg>()},
        {"modify-channel",
         [] {
             auto d = std::make_unique<CModifyChannelDlg>(nullptr);
             d->m_channel = 1;
             return std::unique_ptr<QDialog>(std::move(d));
         }},
        {"select-channel", make<CSelectChannelDlg>()},
        {"delete-channel", make<CDeleteChannelDlg>()},
        {"individual-clear", make<CIndividualClearDlg>()},
        {"group-clear", make<CGroupClearDlg>()},
        {"clear-net", make<CClearNetDlg>()},
        {"clear-global-allcall", make<CClearGlobalAllcallDlg>()},
        {"custom-port", make<CCustomPortDlg>()},
        {"dbm-message", make<CDbmMessageDlg>()},
        {"dll-radio", make<CDllRadioDlg>()},
        {"dtm-message", make<CDtmMessageDlg>()},
        {"email-config", make<CEmailConfigDlg>()},
        {"file-transfer", make<CFileTransferDlg>()},
        {"fs1052-options", make<CFs1052OptionsDlg>()},
        {"ftp-config", make<CFtpConfigDlg>()},
        {"goto-channel", make<CGotoChannelDlg>()},
        {"confirm", make<CConfirmDlg>()},
        {"current-group", make<CCurrentGroupDlg>()},
        {"group-label", make<CGroupLabelDlg>()},
        {"address-info", make<CAddressInfoDlg>()},
        {"channels-info", make<CChannelsInfoDlg>()},
        {"own-addresses-info", make<COwnAddressesInfoDlg>()},
        {"amd-received", make<CAmdReceivedDlg>()},
        {"net-addresses-info", make<CNetAddressesInfoDlg>()},
        {"stations-linked", make<CStationsLinkedDlg>()},
        {"lp-keys", make<CLpKeysDlg>()},
        {"modem-message", make<CModemMessageDlg>()},
        {"modem-options", make<CModemOptionsDlg>()},
        {"add-net-address", make<CAddNetAddressDlg>()},
        {"delete-net-address", make<CDeleteNetAddressDlg>()},
        {"list-net-address", make<CListNetAddressDlg>()},
        {"radio-control-panel",
         [&panel_record] { return std::unique_ptr<QDialog>(std::make_unique<CRadioControlPanelDlg>(&panel_record)); }},
        {"recorder-params", make<CRecorderParametersDlg>()},
        {"soundcard", make<CSoundcardDlg>()},
        {"tcp-interface-config", make<CTcpInterfaceConfigDlg>()},
        {"tracing", make<CTracingDlg>()},
        {"transfer-key", make<CTransferKeyDlg>()},
    };
    const QSize screen = ui_picture_screen();
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<QDialog> dlg = d.open();
        // The size the dialog opens at.
        dlg->adjustSize();
        const auto faults = ui_picture_faults(dlg.get(), false, screen);
        EXPECT_TRUE(faults.empty()) << d.name << ":" << ui_picture_join(faults);
        EXPECT_LE(dlg->width(), screen.width());
        EXPECT_LE(dlg->height(), screen.height());
        if (const char* dir = std::getenv("DLG_SHOT_DIR")) dlg->grab().save(QString("%1/fit-%2.png").arg(dir, d.name));
        dlg->hide();
    }
}

}  // namespace
