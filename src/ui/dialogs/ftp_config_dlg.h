// "FTP Configuration": whether file transfers are enciphered with the
// transfer key. OK stores the switch and saves the database.
#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;

class CFtpConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFtpConfigDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QCheckBox* secure_check() const { return secure_; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    bool DoDataExchange(bool save);

private:
    QCheckBox* secure_ = nullptr;
    QPushButton* ok_ = nullptr;
    int secure_on_ = 0;
};

void dlg_open_ftp_config(QWidget* parent);
