// "File Transfer Dialog": a file to another station, by ALE DBM or over
// the FS-1052 data link. The transport takes effect at its click; OK
// requests the transfer of the file last chosen with "File".
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QComboBox;
class QPushButton;
class QRadioButton;

class CFileTransferDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDestinationMax = 15;

    explicit CFileTransferDlg(QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    QComboBox* destination_box() const { return to_box_; }
    QRadioButton* dbm_button() const { return dbm_; }
    QRadioButton* fs1052_button() const { return fs1052_; }
    QPushButton* file_button() const { return file_; }
    QPushButton* ok_button() const { return ok_; }

public slots:
    void OnOK();

protected:
    bool DoDataExchange(bool save);

private:
    void on_file();

    QComboBox* to_box_ = nullptr;
    QRadioButton* dbm_ = nullptr;
    QRadioButton* fs1052_ = nullptr;
    QButtonGroup* transport_group_ = nullptr;
    QPushButton* file_ = nullptr;
    QPushButton* ok_ = nullptr;
    QString to_;
    int fs1052_index_ = 0;  // 0 while "FS-1052" is chosen, -1 otherwise
};

void dlg_open_file_transfer(QWidget* parent);
