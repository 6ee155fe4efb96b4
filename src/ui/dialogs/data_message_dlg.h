// The layout and members the three message dialogs share (DTM, DBM and
// the serial-tone modem): the message text filling the dialog, the "TO:"
// destination, ARQ or BRD, and "Terminate when done".
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CDataMessageDlg : public QDialog {
    Q_OBJECT
public:
    QPlainTextEdit* text_edit() const { return text_edit_; }
    QComboBox* destination_box() const { return to_box_; }
    QRadioButton* arq_button() const { return arq_; }
    QRadioButton* brd_button() const { return brd_; }
    QCheckBox* terminate_check() const { return terminate_; }
    QPushButton* ok_button() const { return ok_; }

    // What sets the DTM and DBM dialogs apart.
    struct AleDataKind {
        int (*get_mode)();  // DataMessageMode 1 ARQ, 2 BROADCAST
        void (*set_arq)();
        void (*set_broadcast)();
        void (*set_bearer)();
        const char* idle_line;  // log line texts
        const char* linked_line;
        const char* aqc_linked_line;
        const char* aqc_warning;  // box text and caption in AQC-ALE mode outside LINKED IDLE
        const char* aqc_caption;
    };

protected:
    // Opening and OK of the DTM and DBM dialogs.
    void ale_message_init(const AleDataKind& kind);
    void ale_message_ok(const AleDataKind& kind);

    // text_max, to_max: most characters of the text and the destination
    // (-1: no limit).
    CDataMessageDlg(QWidget* parent, const QString& title, int text_max, int to_max);

    // false when a field is too long (the warning has been shown).
    bool DoDataExchange(bool save);

    // A row for extra buttons beside OK and Cancel.
    QHBoxLayout* button_row() const { return button_row_; }

    QPlainTextEdit* text_edit_ = nullptr;
    QComboBox* to_box_ = nullptr;
    QRadioButton* arq_ = nullptr;
    QRadioButton* brd_ = nullptr;
    QButtonGroup* mode_group_ = nullptr;
    QCheckBox* terminate_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QHBoxLayout* button_row_ = nullptr;

    // Members of the exchange.
    QString text_;
    QString to_;
    int mode_index_ = -1;  // 0 ARQ, 1 BRD
    int terminate_on_ = 0;
    int text_max_ = -1;
    int to_max_ = -1;
};
