// "Data Transfer Encryption Key": the 24-byte triple-DES key of the file
// and e-mail transfers as 48 hexadecimal digits (masked). OK stores the
// key and saves the database. The key is never printed.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class CTransferKeyDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kKeyChars = 48;
    // Shorter texts are refused: the stored key is changed whole or not at all.
    static constexpr int kMinKeyChars = 47;

    explicit CTransferKeyDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QLineEdit* key_edit() const { return key_; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    bool DoDataExchange(bool save);

private:
    QLineEdit* key_ = nullptr;
    QPushButton* ok_ = nullptr;
    QString text_;
};

void dlg_open_transfer_key(QWidget* parent);
