// "Email Configuration": the local mail servers on or off, and the secure
// e-mail switch. OK saves the database, then starts or stops the servers.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class CEmailConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEmailConfigDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QCheckBox* enable_check() const { return enable_; }
    QCheckBox* secure_check() const { return secure_; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    bool DoDataExchange(bool save);

private:
    QCheckBox* enable_ = nullptr;
    QCheckBox* secure_ = nullptr;
    QPushButton* ok_ = nullptr;
    int secure_on_ = 0;
};

void dlg_open_email_config(QWidget* parent);
