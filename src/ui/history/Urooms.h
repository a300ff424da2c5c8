#pragma once
// TfrmRooms: the rooms kept in the archive, edited one at a time. A list of the rooms beside a
// form of the chosen one: its name, volume, occupants, the occupied periods of each weekday,
// closed dates, outdoor level (or estimated), and which meter measured it when. "Save" checks
// the form as the command line checks its options and writes the room; what is wrong, and an
// archive that cannot be written, are told in the dialog itself.
#include "archive/Rooms.h"
#include "core/Result.h"
#include "ui_Urooms.h"

#include <QDialog>
#include <optional>

class DialogService;

namespace archive {
class Archive;
}

// The form's widgets come from Urooms.ui. Of those the code reads: edtVolume and edtOccupants
// (empty: not known); tblHours, a row a weekday, Monday first ("08:00-12:00, 13:00-16:00");
// chkEstimate (the outdoor level estimated from the readings) beside edtOutdoor; tblMeters,
// meter (an editable list of the archive's), from, to; and lblStatus, what happened.
class TfrmRooms : public QDialog, public Ui::TfrmRooms {
    Q_OBJECT
  public:
    // Meter columns of tblMeters.
    enum { MeterColumn, FromColumn, ToColumn };

    // archive null: it cannot be read (`why` says why); the dialog shows that and changes nothing.
    TfrmRooms(archive::Archive* archive, const QString& why, DialogService& dialogs,
              QWidget* parent = nullptr);
    ~TfrmRooms() override;

    // Reads the rooms again and shows the one of that name (none there: an empty form).
    void reload(const QString& show = {});
    // Shows a room in the form; an empty one for a new room.
    void showRoom(const archive::Room& room);
    // The room the form describes, or what is wrong with it, as the command line would say it.
    core::Result<archive::Room> formRoom() const;
    // Checks and writes the form's room. False: the reason is in lblStatus.
    bool saveForm();
    // Removes the room of the form, once the user agrees. False: nothing was removed.
    bool removeRoom();
    // A row for a meter's time in the room (open ends: always).
    void addMeterRow(const QString& meter = {}, int64_t from = archive::Beginning,
                     int64_t to = archive::End);
    // Whether anything was written to the archive while the dialog was open.
    bool changed() const { return m_changed; }
    // Whether the form differs from the room as it was shown or last saved.
    bool unsaved() const;
    // Closes only once unsaved edits are saved or dropped, as the user says.
    void done(int result) override;

    static constexpr const char* SaveChangesText = "Do you want to save the changes ?";

    // How a time of a meter is written in the form: the date alone at midnight (through that
    // day, for an end), else date and time; empty for an open end.
    static QString momentText(int64_t utcMs, bool end);
    // The reverse; null for text that is no time, Beginning/End for an empty one.
    static std::optional<int64_t> momentOf(const QString& text, bool end);

  private:
    // The form's fields as text, to see whether they were edited.
    QStringList formTexts() const;
    // Asks about unsaved edits before they would go: false to stay on them.
    bool mayLeaveForm();
    void fitHoursTable();
    void connectControls();
    void newRoom();
    void tell(const QString& text, bool problem);
    void roomChosen();
    core::Result<void> formSizes(archive::Room& room) const;
    core::Result<QString> formSchedule() const;
    core::Result<void> formOutdoor(archive::Room& room) const;
    core::Result<std::vector<archive::RoomMeter>> formMeters() const;

    archive::Archive* m_archive;
    DialogService& m_dialogs;
    QString m_editing;   // the name of the room in the form as stored; empty: a new room
    QStringList m_shown; // the form's texts as shown or last saved
    QStringList m_meterKeys;
    bool m_changed = false;
};
