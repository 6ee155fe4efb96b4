// What the call, clear and message dialogs share: the OK/Cancel frame,
// the data exchange of text fields and unsigned numbers with its warning
// box, the upper-case address lists, the linked stations, the channel
// lines, the AQC-ALE mode and own-address test and the address slots of
// the AQC-ALE message dialogs.
//
// The dialogs run on the GUI thread. Each is built on the stack by its
// open function and shown modally; OK validates and acts, Cancel stores
// and sends nothing.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// The message box, the whole-number exchange and the log line of the data
// dialogs; the name lists, sorted fill and channel-number reading of the
// station-table dialogs.
#include "ui/dialogs/dlg_common.h"
#include "ui/dialogs/dlg_exchange.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
struct ChannelRecord;

// Result codes of a dialog that answers a question.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Base of the dialogs: a body above the OK and Cancel buttons. OK runs
// OnOK, which closes the dialog with accept() when it is done; Cancel
// closes it with nothing done.
class CAleDialog : public QDialog {
public:
    CAleDialog(QWidget* parent, const QString& caption);

    QPushButton* ok_button() const;
    QPushButton* cancel_button() const;

protected:
    virtual void OnOK() = 0;
    // Opens with the first field focused (a subclass may focus another).
    void showEvent(QShowEvent* e) override;
    // Puts the body above the buttons; call once from the constructor.
    void set_body(QLayout* body);

private:
    QDialogButtonBox* buttons_;
};

// ---- Data exchange -----------------------------------------------------------------
// Each reads one control into a field. A value that breaks its rule shows
// the framework's warning box, focuses the control with its text selected
// and returns false; the control keeps what the operator typed.

bool dlg_exchange_text(QWidget* dlg, QLineEdit* edit, int limit, std::string* out);
bool dlg_exchange_text(QWidget* dlg, QComboBox* box, int limit, std::string* out);
// A number 0 to 4,294,967,295.
bool dlg_exchange_uint(QWidget* dlg, QLineEdit* edit, unsigned* out);
// An AMD text: at most 90 characters, each (in capitals) one of the 64 of
// the ALE set. A character outside it is named in the warning and selected
// in the edit, so the operator can change it; nothing is lost.
constexpr int kDlgAmdMax = 90;
bool dlg_exchange_amd_text(QWidget* dlg, QLineEdit* edit, std::string* out);
// The first character of a text that no AMD message can carry; -1 when
// every one can.
int dlg_amd_bad_char(const QString& text);

// ---- Controls ------------------------------------------------------------------------

// An editable drop-down list whose text is held in capitals (typed
// letters are turned to capitals as they come).
QComboBox* dlg_make_address_box(QWidget* parent, bool editable = true);
// A label under an AMD edit that shows how many of the 90 characters the
// text uses, kept up to date while the operator types.
QLabel* dlg_make_amd_count(QLineEdit* edit, QWidget* parent);

// Sets a typing limit on an edit or on an editable list's text.
void dlg_limit(QLineEdit* edit, int limit);
void dlg_limit(QComboBox* box, int limit);

// Names of the other addresses in use of at most max_len characters,
// slots 0 to 99 (dlg_other_names gives them all).
std::vector<std::string> dlg_short_other_names(std::size_t max_len);
// Names of the stations linked now, entries first..19 of the table.
std::vector<std::string> dlg_linked_names(int first = 0);
// Name of the first entry of the linked-station table; empty when none.
std::string dlg_first_linked();

// A channel as the channel lists show it: "%.2d  RX %9ldHz - TX %9ldHz".
std::string dlg_channel_line(int n, const ChannelRecord& r);
// The lines of channels 1 to 256 for which keep(record) holds.
std::vector<std::string> dlg_channel_lines_where(const std::function<bool(const ChannelRecord&)>& keep);

// ---- Station ---------------------------------------------------------------------------

// AQC-ALE mode: the AQC-ALE switch of the settings is on.
bool dlg_aqc_mode();
// The own address of the next transmission must be 1 to 6 characters in
// AQC-ALE mode; when it is not, the warning box is shown and false returned.
bool dlg_aqc_own_address_ok(QWidget* dlg);

// The 17 address slots of the AQC-ALE message dialogs, filled from the
// "Add Address" and emptied from the "Delete Address" lists.
class DlgAddressSlots {
public:
    static constexpr int kSlots = 17;
    static constexpr int kNameMax = 15;
    // Into the first empty slot; nothing when all are taken.
    void add(const std::string& name);
    // Empties every slot holding the name.
    void remove(const std::string& name);
    // A blank before each non-empty slot's name, in slot order.
    std::string text() const;
    // The non-empty slots in slot order, or "?@?" alone when there is none.
    std::vector<std::string> targets() const;

private:
    std::string slots_[kSlots];
};

// A call takes at most 15 addresses: with more slots filled the warning
// box is shown and false returned, so the operator can delete some.
bool dlg_targets_callable(QWidget* dlg, const DlgAddressSlots& chosen);
