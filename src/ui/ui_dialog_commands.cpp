#include "ui/ui_dialog_commands.h"

#include "ui/app.h"
#include "ui/dialogs/address_dlg.h"
#include "ui/dialogs/ale_options_dlg.h"
#include "ui/dialogs/allcall_dlgs.h"
#include "ui/dialogs/amd_dlgs.h"
#include "ui/dialogs/aqc_dlgs.h"
#include "ui/dialogs/call_dlgs.h"
#include "ui/dialogs/channel_dlg.h"
#include "ui/dialogs/clear_dlgs.h"
#include "ui/dialogs/dbm_message_dlg.h"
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
#include "ui/main_frame.h"

namespace {

struct DialogCommand {
    int id;
    void (*open)(QWidget* parent);
};

// The commands that open a dialog on the main window, by command id.
constexpr DialogCommand kDialogCommands[] = {
    {ID_CHANNEL_LIST, dlg_open_channels_info},
    {ID_NET_LIST, dlg_open_list_net_address},
    {ID_OTHER_LIST, dlg_open_list_other_addresses},
    {ID_OWN_LIST, dlg_open_own_addresses_info},
    {ID_CALL_INDIVIDUAL, dlg_open_individual_call},
    {ID_TOOL_INDIVIDUAL_CALL, dlg_open_individual_call},
    {ID_CALL_NET, dlg_open_net_call},
    {ID_CALL_GROUP, dlg_open_group_call},
    {ID_CALL_GLOBAL_ALLCALL, dlg_open_global_allcall},
    {ID_CALL_SELECTIVE_ALLCALL, dlg_open_selective_allcall},
    {ID_CALL_GLOBAL_ANYCALL, dlg_open_global_anycall},
    {ID_CALL_SELECTIVE_ANYCALL, dlg_open_selective_anycall},
    {ID_CLEAR_INDIVIDUAL, dlg_open_individual_clear},
    {ID_TOOL_INDIVIDUAL_CLEAR, dlg_open_individual_clear},
    {ID_CLEAR_NET, dlg_open_clear_net},
    {ID_CLEAR_GROUP, dlg_open_group_clear},
    {ID_CLEAR_GLOBAL_ALLCLEAR, dlg_open_clear_global_allcall},
    {ID_CHANNEL_ADD, dlg_open_add_channel},
    {ID_CHANNEL_DELETE, dlg_open_delete_channel},
    {ID_CHANNEL_MODIFY, dlg_open_select_channel},
    {ID_CHANNEL_GOTO, dlg_open_goto_channel},
    {ID_OTHER_ADD, dlg_open_add_other_address},
    {ID_NET_ADD, dlg_open_add_net_address},
    {ID_OWN_ADD, dlg_open_add_own_address},
    {ID_OTHER_DELETE, dlg_open_delete_other_address},
    {ID_NET_DELETE, dlg_open_delete_net_address},
    {ID_OWN_DELETE, dlg_open_delete_own_address},
    {ID_OTHER_MODIFY, dlg_open_select_other_address},
    {ID_OWN_MODIFY, dlg_open_select_own_address},
    {ID_STATIONS_LINKED, dlg_open_stations_linked},
    {ID_ADDRESSES_RESET, dlg_open_reset_dynamic_addresses},
    {ID_OPTIONS_ALE, dlg_open_ale_options},
    {ID_OPTIONS_MODEM, dlg_open_modem_options},
    {ID_OPTIONS_FS1052, dlg_open_fs1052_options},
    {ID_RECORDER, dlg_open_recorder_parameters},
    {ID_TRACING, dlg_open_tracing},
    {ID_AMD_SEND, dlg_open_send_amd_message},
    {ID_TOOL_SEND_AMD, dlg_open_send_amd_message},
    {ID_KEY_SEND_AMD, dlg_open_send_amd_message},
    {ID_AMD_LIST, dlg_open_amd_received},
    {ID_KEY_AMD_LIST, dlg_open_amd_received},
    {ID_DTM_MESSAGE, dlg_open_dtm_message},
    {ID_KEY_DTM_MESSAGE, dlg_open_dtm_message},
    {ID_DBM_MESSAGE, dlg_open_dbm_message},
    {ID_KEY_DBM_MESSAGE, dlg_open_dbm_message},
    {ID_MODEM_MESSAGE, dlg_open_modem_message},
    {ID_KEY_MODEM_MESSAGE, dlg_open_modem_message},
    {ID_FILE_TRANSFER, dlg_open_file_transfer},
    {ID_KEY_FILE_TRANSFER, dlg_open_file_transfer},
    {ID_AQC_QUICK_AMD, dlg_open_quick_amd},
    {ID_AQC_TERMINATE_OTHER, dlg_open_terminate_other},
    {ID_AQC_TERMINATE_OWN, dlg_open_terminate_own},
    {ID_AQC_OPERATOR_ACK_REQUEST, dlg_open_operator_ack_request},
    {ID_AQC_OPERATOR_ACK, dlg_open_operator_ack_confirm},
    {ID_AQC_MEET_ME, dlg_open_meet_me},
    {ID_AQC_CHANNEL_DEFINITION, dlg_open_channel_definition},
    {ID_AQC_SLOT_ASSIGNMENT, dlg_open_slot_assignment},
    {ID_LP_KEYS, dlg_open_lp_keys},
    {ID_FTP_CONFIG, dlg_open_ftp_config},
    {ID_EMAIL_CONFIG, dlg_open_email_config},
    {ID_TRANSFER_KEY, dlg_open_transfer_key},
    {ID_QUELM_CONFIG, dlg_open_tcp_interface_config},
    {ID_SOUNDCARD, dlg_open_soundcard},
};

}  // namespace

void ui_install_dialog_commands(CMainFrame* frame) {
    for (const DialogCommand& c : kDialogCommands) {
        frame->set_command_handler(c.id, [frame, open = c.open] { open(frame); });
    }
    // The key's own condition comes on top of the menu item's.
    frame->set_command_handler(ID_KEY_QUICK_AMD, [frame] {
        if (app_quick_amd_key_allowed()) dlg_open_quick_amd(frame);
    });
    // The dialog bar shows the scan group's label as the dialog left it.
    frame->set_command_handler(ID_GROUPS, [frame] {
        dlg_open_current_group(frame);
        frame->refresh_scan_group_label();
    });
    frame->set_radio_panel_refresh([](const ChannelRecord&) { dlg_radio_control_status_update(); });
    frame->set_command_handler(ID_RADIO_CONTROL,
                               [frame] { frame->OnRadioControl([frame] { dlg_open_radio_control(frame); }); });
}
