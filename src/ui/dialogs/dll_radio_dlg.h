// "DLL Radio Filename": the file name of the plug-in radio library that the
// DLL-RADIO model loads at its next radio set-up. The name is not tried
// here; a library that cannot be loaded is reported by the set-up.
#pragma once

#include <QDialog>

class QLineEdit;

class CDllRadioDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDllRadioDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    // At most 30 characters; a longer name keeps the dialog open.
    void OnOK();

    QLineEdit* file_name() const { return file_name_; }

private:
    QLineEdit* file_name_;
};

// Opens the dialog modally.
void dlg_open_dll_radio(QWidget* parent);
