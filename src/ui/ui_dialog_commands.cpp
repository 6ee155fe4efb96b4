#include "ui/ui_dialog_commands.h"

#include "ui/main_frame.h"

void ui_install_dialog_commands([[maybe_unused]] CMainFrame* frame) {
}
