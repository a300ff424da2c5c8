/*
 * The rooms editor: a list of the archive's rooms beside a form for one room, with its name,
 * volume, occupants, a week of occupied hours, closed dates, an outdoor level or an estimate, and
 * a table of meters with the times they spent in the room. Choosing a room reads it afresh from
 * the archive into the form, and showRoom keeps a snapshot of the form's texts in m_shown.
 * Anything that would leave the form (another room, a new room, closing) compares that snapshot
 * with the form and asks whether to save. Saving turns the form into a room, checks it against the
 * other rooms, writes it and reads the list again. With no archive the dialog only shows why.
 */
#include "ui/history/Urooms.h"

#include "archive/Archive.h"
#include "archive/WallClock.h"
#include "core/Limits.h"
#include "core/Reading.h"
#include "core/RoomFields.h"
#include "ui/shell/DialogService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

namespace {

using reading::DayMs;

// The first character upper-cased; empty text comes back unchanged. It turns the clash text into a
// sentence.
QString capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

// connectControls runs before reload because reload's choice of a first row reaches roomChosen
// through currentRowChanged, and that is what fills the form.
TfrmRooms::TfrmRooms(archive::Archive* archive, const QString& why, DialogService& dialogs,
                     QWidget* parent)
    : QDialog(parent), m_archive(archive), m_dialogs(dialogs) {
    setupUi(this);
    edtOutdoor->setMaximum(int(limits::MaxOutdoorPpm));
    fitHoursTable();
    for (int column : {MeterColumn, FromColumn, ToColumn})
        tblMeters->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
    connectControls();

    // Without an archive every button that edits or saves is off, and the reason passed in stays
    // on show as a problem.
    if (!m_archive) {
        for (QWidget* w : std::initializer_list<QWidget*>{btnNew, btnRemove, btnSave, btnAddMeter,
                                                          btnRemoveMeter})
            w->setEnabled(false);
        tell(QStringLiteral("The archive cannot be read: %1").arg(why), true);
        return;
    }
    // The meters offered for a room; without them, any key can still be typed.
    if (const auto known = m_archive->meters(false))
        for (const archive::MeterSummary& m : *known)
            m_meterKeys << m.key;
    reload();
}

// The week's table shows all seven days at once, a cell a day to type the periods into.
void TfrmRooms::fitHoursTable() {
    // Each row is a line of text plus 6 pixels. The table's height is its header, seven rows and 4
    // pixels, so all days show without scrolling.
    tblHours->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblHours->setFixedHeight(tblHours->horizontalHeader()->sizeHint().height() +
                             7 * tblHours->verticalHeader()->defaultSectionSize() + 4);
    // The seven cells are made here once; showRoom and formSchedule use item(d, 0) without
    // checking it.
    for (int d = 0; d < 7; ++d)
        tblHours->setItem(d, 0, new QTableWidgetItem());
}

void TfrmRooms::connectControls() {
    // Checking "estimate" greys out the typed outdoor level.
    connect(chkEstimate, &QCheckBox::toggled, edtOutdoor, &QWidget::setDisabled);
    connect(lstRooms, &QListWidget::currentRowChanged, this, [this] { roomChosen(); });
    connect(btnNew, &QPushButton::clicked, this, [this] { newRoom(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { removeRoom(); });
    connect(btnAddMeter, &QPushButton::clicked, this, [this] { addMeterRow(); });
    // With no current row nothing is removed.
    connect(btnRemoveMeter, &QPushButton::clicked, this, [this] {
        if (tblMeters->currentRow() >= 0) tblMeters->removeRow(tblMeters->currentRow());
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { saveForm(); });
    // accept ends in done, which asks about unsaved changes first.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

// The row set to -1 reaches roomChosen, which returns on a missing item. The fresh room's empty
// name makes m_editing empty, so a later save stores it as a new room.
void TfrmRooms::newRoom() {
    if (!mayLeaveForm()) return;
    archive::Room fresh;
    fresh.schedule = QString::fromLatin1(core::DefaultSchedule);
    lstRooms->setCurrentRow(-1);
    showRoom(fresh);
    edtName->setFocus();
}

TfrmRooms::~TfrmRooms() = default;

// Problems show in red; other text uses the default style. Empty text clears the line.
void TfrmRooms::tell(const QString& text, bool problem) {
    lblStatus->setStyleSheet(problem ? QStringLiteral("color: #b00000") : QString());
    lblStatus->setText(text);
}

// The list is refilled with signals blocked so clearing it reaches roomChosen no more. Selecting a
// row afterwards is not blocked, and it shows that room. An empty archive starts a new room
// through btnNew.
void TfrmRooms::reload(const QString& show) {
    if (!m_archive) return;
    const core::Result<std::vector<archive::Room>> all = archive::rooms(*m_archive);
    if (!all) {
        tell(QStringLiteral("The rooms cannot be read: %1").arg(all.message()), true);
        return;
    }
    {
        const QSignalBlocker block(lstRooms);
        lstRooms->clear();
        for (const archive::Room& r : *all)
            lstRooms->addItem(r.name);
    }
    const QList<QListWidgetItem*> found = lstRooms->findItems(show, Qt::MatchExactly);
    if (!show.isEmpty() && !found.isEmpty())
        lstRooms->setCurrentItem(found.front());
    else if (lstRooms->count() > 0)
        lstRooms->setCurrentRow(0);
    else
        btnNew->click();
}

// Refusing to leave puts the selection back on the room being edited, or on no row for a new one,
// without signals so this is not entered again.
void TfrmRooms::roomChosen() {
    const QListWidgetItem* item = lstRooms->currentItem();
    if (!item || !m_archive) return;
    const QString wanted = item->text();
    if (!mayLeaveForm()) {
        // The list stays on the room being edited.
        const QSignalBlocker block(lstRooms);
        const QList<QListWidgetItem*> editing = lstRooms->findItems(m_editing, Qt::MatchExactly);
        if (!m_editing.isEmpty() && !editing.isEmpty())
            lstRooms->setCurrentItem(editing.front());
        else
            lstRooms->setCurrentRow(-1);
        return;
    }
    // Saving at the prompt rebuilt the list, so the wanted room is looked up by name and selected
    // again.
    if (const QList<QListWidgetItem*> found = lstRooms->findItems(wanted, Qt::MatchExactly);
        !found.isEmpty() && lstRooms->currentItem() != found.front()) {
        // Saving read the list again.
        const QSignalBlocker block(lstRooms);
        lstRooms->setCurrentItem(found.front());
    }
    // The room is read from the archive, not from the list. A read failure or a vanished room
    // leaves the form as it was.
    const core::Result<std::optional<archive::Room>> r = archive::room(*m_archive, wanted);
    if (!r || !*r) {
        tell(!r ? QStringLiteral("The rooms cannot be read: %1").arg(r.message())
                : QStringLiteral("The room \"%1\" is gone.").arg(wanted),
             true);
        return;
    }
    showRoom(**r);
}

// The form as a flat list: five fields, seven day cells, then three texts per meter row.
// "estimate" stands in for the outdoor value, so an outdoor value greyed out by "estimate" counts
// for nothing. A row added but left empty still lengthens the list, so it counts as a change.
QStringList TfrmRooms::formTexts() const {
    QStringList texts{edtName->text(), edtVolume->text(), edtOccupants->text(), edtClosed->text(),
                      chkEstimate->isChecked() ? QStringLiteral("estimate")
                                               : QString::number(edtOutdoor->value())};
    for (int d = 0; d < tblHours->rowCount(); ++d)
        texts << (tblHours->item(d, 0) ? tblHours->item(d, 0)->text() : QString());
    for (int row = 0; row < tblMeters->rowCount(); ++row) {
        const auto* choice = qobject_cast<QComboBox*>(tblMeters->cellWidget(row, MeterColumn));
        texts << (choice ? choice->currentText() : QString());
        for (int column : {FromColumn, ToColumn})
            texts << (tblMeters->item(row, column) ? tblMeters->item(row, column)->text()
                                                   : QString());
    }
    return texts;
}

// Nothing is unsaved without an archive or before any room has been shown.
bool TfrmRooms::unsaved() const {
    return m_archive && !m_shown.isEmpty() && formTexts() != m_shown;
}

// Yes leaves only when the save succeeds, so a form that fails to save stays on show with its
// problem. No takes the form as it stands into the snapshot, dropping the edits from the check.
bool TfrmRooms::mayLeaveForm() {
    if (!unsaved()) return true;
    switch (m_dialogs.message(this, QString::fromLatin1(SaveChangesText), QStringLiteral("Rooms"),
                              QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return saveForm(); // what is wrong with the form stays on show
    case QMessageBox::No:
        m_shown = formTexts();
        return true;
    default:
        return false;
    }
}

// accept and reject both end here, so every way of closing the dialog asks about unsaved changes.
void TfrmRooms::done(int result) {
    if (!mayLeaveForm()) return;
    QDialog::done(result);
}

// A schedule that fails to parse leaves every day cell empty. The snapshot is taken last, after
// the meter rows are in.
void TfrmRooms::showRoom(const archive::Room& r) {
    m_editing = r.name;
    edtName->setText(r.name);
    edtVolume->setText(r.volume ? QString::number(*r.volume) : QString());
    edtOccupants->setText(r.occupants ? QString::number(*r.occupants) : QString());
    const core::Result<core::Schedule> hours = core::Schedule::parse(r.schedule);
    for (int d = 0; d < 7; ++d) {
        QStringList periods;
        if (hours)
            for (const core::Period& p : hours->week[size_t(d)])
                periods << core::clockText(p.from) + QLatin1Char('-') + core::clockText(p.to);
        tblHours->item(d, 0)->setText(periods.join(QStringLiteral(", ")));
    }
    edtClosed->setText(r.closed);
    chkEstimate->setChecked(!r.outdoor);
    // Without an outdoor level, "estimate" is checked and the field shows the default, greyed out.
    // A stored 412.6 shows as 413.
    edtOutdoor->setValue(int(std::lround(r.outdoor.value_or(core::DefaultOutdoorPpm))));
    edtOutdoor->setEnabled(r.outdoor.has_value());
    tblMeters->setRowCount(0);
    for (const archive::RoomMeter& m : r.meters)
        addMeterRow(m.meter, m.from, m.to);
    tell(r.name.isEmpty() ? QStringLiteral("A new room: fill it in and save it.") : QString(),
         false);
    m_shown = formTexts();
}

void TfrmRooms::addMeterRow(const QString& meter, int64_t from, int64_t to) {
    const int row = tblMeters->rowCount();
    tblMeters->insertRow(row);
    auto* choice = new QComboBox(tblMeters);
    choice->setEditable(true);
    choice->addItems(m_meterKeys);
    choice->setCurrentText(meter);
    tblMeters->setCellWidget(row, MeterColumn, choice);
    tblMeters->setItem(row, FromColumn, new QTableWidgetItem(momentText(from, false)));
    tblMeters->setItem(row, ToColumn, new QTableWidgetItem(momentText(to, true)));
    tblMeters->setCurrentCell(row, FromColumn);
}

// The open bounds (Beginning, End or beyond) show as empty text, which momentOf reads back as
// those bounds. A wall-clock midnight shows as a date alone; as an end it names the day before.
// For example, an end at 2026-03-17 00:00 shows as "2026-03-16", the last day it covers. Seconds
// show only off a whole minute.
QString TfrmRooms::momentText(int64_t utcMs, bool end) {
    if (utcMs <= archive::Beginning || utcMs >= archive::End) return {};
    archive::ZoneClock zone;
    const int64_t wall = zone.wallOf(utcMs);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC);
    if (wall % DayMs == 0)
        return (end ? local.addDays(-1) : local).toString(QStringLiteral("yyyy-MM-dd"));
    return local.toString(wall % 60000 == 0 ? QStringLiteral("yyyy-MM-dd HH:mm")
                                            : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Empty text is an open start or end. An end given as a date alone is read as the whole of that
// day, which matches momentText's day back.
std::optional<int64_t> TfrmRooms::momentOf(const QString& text, bool end) {
    if (text.trimmed().isEmpty()) return end ? archive::End : archive::Beginning;
    archive::ZoneClock zone;
    // A date alone, as an end, takes all of that day; a time of day is the moment itself.
    return archive::parseMoment(text, end && !text.contains(QLatin1Char(':')), zone);
}

// The checks run in form order, and the first failure is returned as the message to show.
core::Result<archive::Room> TfrmRooms::formRoom() const {
    archive::Room r;
    r.name = edtName->text().trimmed();
    if (r.name.isEmpty()) return core::Error(QStringLiteral("A room needs a name."));
    if (auto sizes = formSizes(r); !sizes) return sizes.error();
    core::Result<QString> hours = formSchedule();
    if (!hours) return hours.error();
    r.schedule = std::move(*hours);
    if (const core::Result<void> closed =
            core::readRoomField(r, core::RoomField::Closed, edtClosed->text().trimmed());
        !closed)
        return core::Error(QStringLiteral("Closed dates: %1").arg(closed.message()));
    if (auto outdoor = formOutdoor(r); !outdoor) return outdoor.error();
    core::Result<std::vector<archive::RoomMeter>> meters = formMeters();
    if (!meters) return meters.error();
    r.meters = std::move(*meters);
    return r;
}

// The volume and the occupants, each left unknown when its field is empty.
core::Result<void> TfrmRooms::formSizes(archive::Room& r) const {
    const struct {
        core::RoomField field;
        const QLineEdit* edit;
        const char* problem;
    } sizes[] = {
        {core::RoomField::Volume, edtVolume, "The volume is %1."},
        {core::RoomField::Occupants, edtOccupants, "The number of occupants is %1."},
    };
    for (const auto& size : sizes) {
        // An empty field is skipped, leaving that size unknown.
        if (size.edit->text().trimmed().isEmpty()) continue;
        if (const core::Result<void> read = core::readRoomField(r, size.field, size.edit->text());
            !read)
            return core::Error(QString::fromLatin1(size.problem).arg(read.message()));
    }
    return {};
}

// The week's table as the command line's schedule text ("Mon 08:00-12:00,13:00-16:00; ...").
core::Result<QString> TfrmRooms::formSchedule() const {
    QStringList days;
    for (int d = 0; d < 7; ++d) {
        QStringList periods;
        for (const QString& p : tblHours->item(d, 0)->text().split(QLatin1Char(',')))
            if (!p.trimmed().isEmpty()) periods << p.trimmed().remove(QLatin1Char(' '));
        if (!periods.isEmpty())
            days << core::weekdayName(d) + QLatin1Char(' ') + periods.join(QLatin1Char(','));
    }
    if (days.isEmpty())
        return core::Error(
            QStringLiteral("Occupied hours: give the periods of one weekday at least."));
    core::RoomFields read;
    const core::Result<void> hours =
        core::readRoomField(read, core::RoomField::Schedule, days.join(QStringLiteral("; ")));
    if (!hours) return core::Error(QStringLiteral("Occupied hours: %1").arg(hours.message()));
    return read.schedule;
}

// The outdoor level typed in; none when it is to be estimated from the readings.
core::Result<void> TfrmRooms::formOutdoor(archive::Room& r) const {
    // When estimating, r.outdoor stays unset.
    if (chkEstimate->isChecked()) return {};
    const core::Result<void> outdoor =
        core::readRoomField(r, core::RoomField::Outdoor, double(edtOutdoor->value()));
    if (!outdoor)
        return core::Error(QStringLiteral("The outdoor level is %1.").arg(outdoor.message()));
    return {};
}

// The meters' times in the room, earliest first.
core::Result<std::vector<archive::RoomMeter>> TfrmRooms::formMeters() const {
    std::vector<archive::RoomMeter> meters;
    for (int row = 0; row < tblMeters->rowCount(); ++row) {
        const auto* choice = qobject_cast<QComboBox*>(tblMeters->cellWidget(row, MeterColumn));
        const QString meter = choice ? choice->currentText().trimmed() : QString();
        const QString fromText = tblMeters->item(row, FromColumn)->text();
        const QString toText = tblMeters->item(row, ToColumn)->text();
        const std::optional<int64_t> from = momentOf(fromText, false), to = momentOf(toText, true);
        const QString where = QStringLiteral("Meter row %1: ").arg(row + 1);
        if (meter.isEmpty())
            return core::Error(where +
                               QStringLiteral("which meter? Choose one or type its serial."));
        if (!from || !to)
            return core::Error(where +
                               QStringLiteral("\"%1\" is no time (2026-03-16 or 2026-03-16 09:30).")
                                   .arg(from ? toText : fromText));
        // An equal start and end is refused, as a time with nothing in it.
        if (*to <= *from)
            return core::Error(where + QStringLiteral("the time ends before it starts."));
        meters.push_back({meter, *from, *to});
    }
    std::stable_sort(
        meters.begin(), meters.end(),
        [](const archive::RoomMeter& x, const archive::RoomMeter& y) { return x.from < y.from; });
    return meters;
}

// The name must be new only when it differs from m_editing, as for a new room or a rename. Clashes
// with other rooms' meter times are checked on the local clock. saveRoom gets m_editing as the old
// name, which is empty for a new room.
bool TfrmRooms::saveForm() {
    if (!m_archive) return false;
    const core::Result<archive::Room> r = formRoom();
    if (!r) {
        tell(r.message(), true);
        return false;
    }
    const core::Result<std::vector<archive::Room>> all = archive::rooms(*m_archive);
    if (!all) {
        tell(QStringLiteral("The rooms cannot be read: %1").arg(all.message()), true);
        return false;
    }
    if (r->name != m_editing)
        for (const archive::Room& other : *all)
            if (other.name == r->name) {
                tell(QStringLiteral("There is a room \"%1\" already.").arg(r->name), true);
                return false;
            }
    archive::ZoneClock zone;
    const QString clash = archive::bindingClash(*r, *all, m_editing, zone);
    if (!clash.isEmpty()) {
        tell(capitalised(clash) + QLatin1Char('.'), true);
        return false;
    }
    if (const core::Result<void> saved = archive::saveRoom(*m_archive, *r, m_editing); !saved) {
        tell(QStringLiteral("The room could not be saved: %1").arg(saved.message()), true);
        return false;
    }
    m_changed = true;
    // The snapshot comes before reload so that reload's roomChosen finds nothing unsaved and does
    // not ask again.
    m_shown = formTexts();
    reload(r->name);
    // This comes after reload because showRoom clears the status line.
    tell(QStringLiteral("Room \"%1\" saved.").arg(r->name), false);
    return true;
}

// The question defaults to No. A false result from removeRoom means the room was not there.
bool TfrmRooms::removeRoom() {
    if (!m_archive || m_editing.isEmpty()) return false;
    if (m_dialogs.message(this,
                          QStringLiteral("Remove the room \"%1\"? Its readings stay in the "
                                         "archive.")
                              .arg(m_editing),
                          QStringLiteral("Rooms"), QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    const core::Result<bool> removed = archive::removeRoom(*m_archive, m_editing);
    if (!removed || !*removed) {
        tell(!removed ? QStringLiteral("The room could not be removed: %1").arg(removed.message())
                      : QStringLiteral("The room \"%1\" is gone already.").arg(m_editing),
             true);
        return false;
    }
    m_changed = true;
    // m_editing is cleared before reload, which then shows the first room or starts a new one.
    m_shown = formTexts(); // the room is gone: nothing of it to save
    const QString gone = m_editing;
    m_editing.clear();
    reload();
    tell(QStringLiteral("Room \"%1\" removed.").arg(gone), false);
    return true;
}
