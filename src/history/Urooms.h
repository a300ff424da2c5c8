#pragma once
// TfrmRooms: the rooms kept in the archive, edited one at a time. A list of the rooms beside a
// form of the chosen one: its name, volume, occupants, the occupied periods of each weekday,
// closed dates, outdoor level (or estimated), and which meter measured it when. "Save" checks
// the form as the command line checks its options and writes the room; what is wrong, and an
// archive that cannot be written, are told in the dialog itself.
#include "archive/Rooms.h"

#include <QDialog>
#include <optional>

class DialogService;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace archive {
class Archive;
}

class TfrmRooms : public QDialog {
    Q_OBJECT
  public:
    // Meter columns of tblMeters.
    enum { MeterColumn, FromColumn, ToColumn };

    // archive null: it cannot be read (`why` says why); the dialog shows that and changes nothing.
    TfrmRooms(archive::Archive* archive, const QString& why, DialogService& dialogs,
              QWidget* parent = nullptr);
    ~TfrmRooms() override;

    QListWidget* lstRooms = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnRemove = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtVolume = nullptr;    // empty: not known
    QLineEdit* edtOccupants = nullptr; // empty: not known
    QTableWidget* tblHours = nullptr;  // a row a weekday, Monday first: "08:00-12:00, 13:00-16:00"
    QLineEdit* edtClosed = nullptr;
    QCheckBox* chkEstimate = nullptr; // the outdoor level estimated from the readings
    QSpinBox* edtOutdoor = nullptr;
    QTableWidget* tblMeters = nullptr; // meter (an editable list of the archive's), from, to
    QPushButton* btnAddMeter = nullptr;
    QPushButton* btnRemoveMeter = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblStatus = nullptr;

    // Reads the rooms again and shows the one of that name (none there: an empty form).
    void reload(const QString& show = {});
    // Shows a room in the form; an empty one for a new room.
    void showRoom(const archive::Room& room);
    // The room the form describes. Null: *why says what is wrong, as the command line would.
    std::optional<archive::Room> formRoom(QString* why) const;
    // Checks and writes the form's room. False: the reason is in lblStatus.
    bool saveForm();
    // Removes the room of the form, once the user agrees. False: nothing was removed.
    bool removeRoom();
    // A row for a meter's time in the room (open ends: always).
    void addMeterRow(const QString& meter = {}, int64_t from = archive::Beginning,
                     int64_t to = archive::End);
    // Whether anything was written to the archive while the dialog was open.
    bool changed() const { return m_changed; }

    // How a time of a meter is written in the form: the date alone at midnight (through that
    // day, for an end), else date and time; empty for an open end.
    static QString momentText(int64_t utcMs, bool end);
    // The reverse; null for text that is no time, Beginning/End for an empty one.
    static std::optional<int64_t> momentOf(const QString& text, bool end);

  private:
    void tell(const QString& text, bool problem);
    void roomChosen();

    archive::Archive* m_archive;
    DialogService& m_dialogs;
    QString m_editing; // the name of the room in the form as stored; empty: a new room
    QStringList m_meterKeys;
    bool m_changed = false;
};
