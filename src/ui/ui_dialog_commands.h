// The menu, toolbar and key commands that open a dialog.
#pragma once

class CMainFrame;

// Installs the handler of every command that opens a dialog; called once
// at start-up, after the window's own commands.
void ui_install_dialog_commands(CMainFrame* frame);
