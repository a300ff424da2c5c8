/*
 * A dialog that lists the archive's rooms and edits one at a time. Choosing a list entry reads
 * that room and shows it in the form. New shows an empty room. Save rebuilds a room from the form,
 * checks it, writes it and reloads the list. Remove deletes the shown room after a confirmation.
 * m_editing holds the stored name of the room the form shows (empty for a new one), and m_changed
 * records that something was written. Meter times are edited in local wall time through ZoneClock
 * but kept as UTC milliseconds. Each archive call is preceded by clearProblem, so problem()
 * reports that call.
 */
#include "history/Urooms.h"

#include "archive/Archive.h"
#include "archive/WallClock.h"
#include "report/Rules.h"
#include "shell/DialogService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Index 0 is Monday, matching row d of tblHours and week[d] of a parsed schedule.
const char* const DayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const LongDayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};
// Shown, and disabled, when a room has no outdoor level of its own.
constexpr int DefaultOutdoor = 400;
constexpr int64_t DayMs = 86'400'000;

QString clockText(int minutes) {
    // Minutes wrap to one day, so 1440 shows as 00:00; for example, 75 gives "01:15".
    minutes %= 1440;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString capitalised(QString text) {
    // Turns a clash description into a sentence for the status line.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

} // namespace

TfrmRooms::TfrmRooms(archive::Archive* archive, const QString& why, DialogService& dialogs,
                     QWidget* parent)
    : QDialog(parent), m_archive(archive), m_dialogs(dialogs) {
    setObjectName(QStringLiteral("frmRooms"));
    setWindowTitle(QStringLiteral("Rooms"));

    lstRooms = new QListWidget(this);
    lstRooms->setObjectName(QStringLiteral("lstRooms"));
    btnNew = new QPushButton(QStringLiteral("&New"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnRemove = new QPushButton(QStringLiteral("&Remove"), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));

    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtVolume = new QLineEdit(this);
    edtVolume->setObjectName(QStringLiteral("edtVolume"));
    edtVolume->setPlaceholderText(QStringLiteral("not known"));
    edtOccupants = new QLineEdit(this);
    edtOccupants->setObjectName(QStringLiteral("edtOccupants"));
    edtOccupants->setPlaceholderText(QStringLiteral("not known"));

    tblHours = new QTableWidget(7, 1, this);
    tblHours->setObjectName(QStringLiteral("tblHours"));
    tblHours->setHorizontalHeaderLabels({QStringLiteral("Occupied periods")});
    QStringList days;
    for (const char* d : LongDayNames)
        days << QString::fromLatin1(d);
    tblHours->setVerticalHeaderLabels(days);
    tblHours->horizontalHeader()->setStretchLastSection(true);
    // The table is fixed to its header plus seven rows plus 4 pixels, so every weekday shows
    // without scrolling.
    tblHours->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblHours->setFixedHeight(tblHours->horizontalHeader()->sizeHint().height() +
                             7 * tblHours->verticalHeader()->defaultSectionSize() + 4);
    // Every row needs an item here, because showRoom and formRoom use item(d, 0) without checking
    // it.
    for (int d = 0; d < 7; ++d)
        tblHours->setItem(d, 0, new QTableWidgetItem());

    edtClosed = new QLineEdit(this);
    edtClosed->setObjectName(QStringLiteral("edtClosed"));
    edtClosed->setPlaceholderText(QStringLiteral("2026-12-24,2026-12-28..2027-01-01"));
    chkEstimate = new QCheckBox(QStringLiteral("&Estimate from the readings"), this);
    chkEstimate->setObjectName(QStringLiteral("chkEstimate"));
    edtOutdoor = new QSpinBox(this);
    edtOutdoor->setObjectName(QStringLiteral("edtOutdoor"));
    edtOutdoor->setRange(1, 9999);
    edtOutdoor->setSuffix(QStringLiteral(" ppm"));
    // Checking the box disables the spin box, since an estimated level takes no number.
    connect(chkEstimate, &QCheckBox::toggled, edtOutdoor, &QWidget::setDisabled);

    tblMeters = new QTableWidget(0, 3, this);
    tblMeters->setObjectName(QStringLiteral("tblMeters"));
    tblMeters->setHorizontalHeaderLabels({QStringLiteral("Meter"), QStringLiteral("From"),
                                          QStringLiteral("To (a date: through that day)")});
    tblMeters->horizontalHeader()->setSectionResizeMode(MeterColumn, QHeaderView::Stretch);
    tblMeters->horizontalHeader()->setSectionResizeMode(FromColumn, QHeaderView::Stretch);
    tblMeters->horizontalHeader()->setSectionResizeMode(ToColumn, QHeaderView::Stretch);
    tblMeters->verticalHeader()->hide();
    btnAddMeter = new QPushButton(QStringLiteral("&Add meter"), this);
    btnAddMeter->setObjectName(QStringLiteral("btnAddMeter"));
    btnRemoveMeter = new QPushButton(QStringLiteral("Remove &meter"), this);
    btnRemoveMeter->setObjectName(QStringLiteral("btnRemoveMeter"));

    btnSave = new QPushButton(QStringLiteral("&Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);

    // The list on the left, the chosen room on the right.
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Rooms:"), this));
    left->addWidget(lstRooms, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(btnNew);
    listButtons->addWidget(btnRemove);
    left->addLayout(listButtons);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Name:"), edtName);
    form->addRow(QStringLiteral("&Volume (m\u00b3):"), edtVolume);
    form->addRow(QStringLiteral("&Occupants:"), edtOccupants);
    form->addRow(QStringLiteral("Occupied &hours:"), tblHours);
    form->addRow(QString(), new QLabel(QStringLiteral("Periods like 08:00-12:00, 13:00-16:00; "
                                                      "22:00-06:00 runs past midnight."),
                                       this));
    form->addRow(QStringLiteral("&Closed dates:"), edtClosed);
    auto* outdoor = new QHBoxLayout;
    outdoor->addWidget(edtOutdoor);
    outdoor->addWidget(chkEstimate);
    outdoor->addStretch(1);
    form->addRow(QStringLiteral("Outdoor CO2:"), outdoor);

    auto* meters = new QGroupBox(QStringLiteral("Meters in the room"), this);
    auto* meterLayout = new QGridLayout(meters);
    meterLayout->addWidget(tblMeters, 0, 0, 1, 3);
    meterLayout->addWidget(new QLabel(QStringLiteral("Times like 2026-03-16 or 2026-03-16 09:30; "
                                                     "an empty one is open (always)."),
                                      meters),
                           1, 0, 1, 3);
    meterLayout->addWidget(btnAddMeter, 2, 0);
    meterLayout->addWidget(btnRemoveMeter, 2, 1);
    meterLayout->setColumnStretch(2, 1);

    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addWidget(meters, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(btnSave);
    bottom->addWidget(btnClose);

    auto* grid = new QGridLayout(this);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->addLayout(bottom, 1, 0, 1, 2);
    resize(860, 620);

    // reload blocks this signal while it refills the list, so a room is read only when a row is
    // finally chosen.
    connect(lstRooms, &QListWidget::currentRowChanged, this, [this] { roomChosen(); });
    connect(btnNew, &QPushButton::clicked, this, [this] {
        archive::Room fresh;
        fresh.schedule = QString::fromLatin1(archive::DefaultSchedule);
        // Clearing the selection first makes roomChosen find no item and return, so it cannot load
        // a room over the fresh one. showRoom then empties m_editing.
        lstRooms->setCurrentRow(-1);
        showRoom(fresh);
        edtName->setFocus();
    });
    connect(btnRemove, &QPushButton::clicked, this, [this] { removeRoom(); });
    connect(btnAddMeter, &QPushButton::clicked, this, [this] { addMeterRow(); });
    connect(btnRemoveMeter, &QPushButton::clicked, this, [this] {
        if (tblMeters->currentRow() >= 0) tblMeters->removeRow(tblMeters->currentRow());
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { saveForm(); });
    // Close does not save; edits not saved are dropped.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // Without an archive, the buttons that would write stay disabled and no rooms are listed.
    if (!m_archive) {
        for (QWidget* w : std::initializer_list<QWidget*>{btnNew, btnRemove, btnSave, btnAddMeter,
                                                          btnRemoveMeter})
            w->setEnabled(false);
        tell(QStringLiteral("The archive cannot be read: %1").arg(why), true);
        return;
    }
    // Meter keys are gathered once and offered in every meter row's combo box; when listing fails,
    // the boxes start empty.
    if (const auto known = m_archive->meters(false))
        for (const archive::MeterSummary& m : *known)
            m_meterKeys << m.key;
    m_archive->clearProblem();
    reload();
}

TfrmRooms::~TfrmRooms() = default;

void TfrmRooms::tell(const QString& text, bool problem) {
    // A problem shows in red; other text uses the default style, and empty text clears the line.
    lblStatus->setStyleSheet(problem ? QStringLiteral("color: #b00000") : QString());
    lblStatus->setText(text);
}

void TfrmRooms::reload(const QString& show) {
    if (!m_archive) return;
    m_archive->clearProblem();
    // If reading fails, the list keeps what it showed before.
    const std::optional<std::vector<archive::Room>> all = archive::rooms(*m_archive);
    if (!all) {
        tell(QStringLiteral("The rooms cannot be read: %1").arg(m_archive->problem().text), true);
        return;
    }
    {
        const QSignalBlocker block(lstRooms);
        lstRooms->clear();
        for (const archive::Room& r : *all)
            lstRooms->addItem(r.name);
    }
    // After the blocker ends, each selection here emits currentRowChanged, so roomChosen loads
    // that room. With no rooms at all, New is clicked so the form shows a fresh room.
    const QList<QListWidgetItem*> found = lstRooms->findItems(show, Qt::MatchExactly);
    if (!show.isEmpty() && !found.isEmpty())
        lstRooms->setCurrentItem(found.front());
    else if (lstRooms->count() > 0)
        lstRooms->setCurrentRow(0);
    else
        btnNew->click();
}

void TfrmRooms::roomChosen() {
    const QListWidgetItem* item = lstRooms->currentItem();
    if (!item || !m_archive) return;
    m_archive->clearProblem();
    // The room is read from the archive again by its list text, not from the list. With no problem
    // reported, a null result means the room is no longer there.
    const std::optional<archive::Room> r = archive::room(*m_archive, item->text());
    if (!r) {
        tell(m_archive->problem()
                 ? QStringLiteral("The rooms cannot be read: %1").arg(m_archive->problem().text)
                 : QStringLiteral("The room \"%1\" is gone.").arg(item->text()),
             true);
        return;
    }
    showRoom(*r);
}

void TfrmRooms::showRoom(const archive::Room& r) {
    m_editing = r.name;
    edtName->setText(r.name);
    edtVolume->setText(r.volume ? QString::number(*r.volume) : QString());
    edtOccupants->setText(r.occupants ? QString::number(*r.occupants) : QString());
    // A schedule that does not parse leaves every weekday cell empty.
    const core::Result<report::Schedule> hours = report::Schedule::parse(r.schedule);
    for (int d = 0; d < 7; ++d) {
        QStringList periods;
        if (hours)
            for (const report::Period& p : hours->week[size_t(d)])
                periods << clockText(p.from) + QLatin1Char('-') + clockText(p.to);
        tblHours->item(d, 0)->setText(periods.join(QStringLiteral(", ")));
    }
    edtClosed->setText(r.closed);
    // toggled fires only on a change, so the spin box is also enabled explicitly to match the room
    // whether or not the check state changed.
    chkEstimate->setChecked(!r.outdoor);
    edtOutdoor->setValue(r.outdoor ? int(std::lround(*r.outdoor)) : DefaultOutdoor);
    edtOutdoor->setEnabled(r.outdoor.has_value());
    // Meter rows from the previous room are dropped before this room's rows are added.
    tblMeters->setRowCount(0);
    for (const archive::RoomMeter& m : r.meters)
        addMeterRow(m.meter, m.from, m.to);
    tell(r.name.isEmpty() ? QStringLiteral("A new room: fill it in and save it.") : QString(),
         false);
}

void TfrmRooms::addMeterRow(const QString& meter, int64_t from, int64_t to) {
    const int row = tblMeters->rowCount();
    tblMeters->insertRow(row);
    auto* choice = new QComboBox(tblMeters);
    // Editable, so a serial missing from m_meterKeys can be typed in.
    choice->setEditable(true);
    choice->addItems(m_meterKeys);
    choice->setCurrentText(meter);
    tblMeters->setCellWidget(row, MeterColumn, choice);
    tblMeters->setItem(row, FromColumn, new QTableWidgetItem(momentText(from, false)));
    tblMeters->setItem(row, ToColumn, new QTableWidgetItem(momentText(to, true)));
    tblMeters->setCurrentCell(row, FromColumn);
}

QString TfrmRooms::momentText(int64_t utcMs, bool end) {
    // Open bounds show as empty text, which momentOf reads back as the same bound.
    if (utcMs <= archive::Beginning || utcMs >= archive::End) return {};
    archive::ZoneClock zone;
    const int64_t wall = zone.wallOf(utcMs);
    // The wall time is formatted as UTC, so no second zone shift is applied.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC);
    // At local midnight only the date shows. An end shows the day before, since an end date means
    // through that day: an end at 2026-03-17 00:00 shows as 2026-03-16.
    if (wall % DayMs == 0)
        return (end ? local.addDays(-1) : local).toString(QStringLiteral("yyyy-MM-dd"));
    return local.toString(wall % 60000 == 0 ? QStringLiteral("yyyy-MM-dd HH:mm")
                                            : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Empty text is an open bound: Beginning for a start, End for an end.
std::optional<int64_t> TfrmRooms::momentOf(const QString& text, bool end) {
    if (text.trimmed().isEmpty()) return end ? archive::End : archive::Beginning;
    archive::ZoneClock zone;
    // A date alone, as an end, takes all of that day; a time of day is the moment itself.
    return archive::parseMoment(text, end && !text.contains(QLatin1Char(':')), zone);
}

// The first check that fails sets *why and gives nullopt, so the order of the checks decides which
// message shows. Volume, occupants and outdoor stay unset when not given.
std::optional<archive::Room> TfrmRooms::formRoom(QString* why) const {
    archive::Room r;
    r.name = edtName->text().trimmed();
    if (r.name.isEmpty()) {
        *why = QStringLiteral("A room needs a name.");
        return std::nullopt;
    }
    if (!edtVolume->text().trimmed().isEmpty()) {
        const core::Result<double> volume = archive::parseVolume(edtVolume->text());
        if (!volume) {
            *why = QStringLiteral("The volume is %1.").arg(volume.message());
            return std::nullopt;
        }
        r.volume = *volume;
    }
    if (!edtOccupants->text().trimmed().isEmpty()) {
        const core::Result<int> occupants = archive::parseOccupants(edtOccupants->text());
        if (!occupants) {
            *why = QStringLiteral("The number of occupants is %1.").arg(occupants.message());
            return std::nullopt;
        }
        r.occupants = *occupants;
    }
    QStringList days;
    for (int d = 0; d < 7; ++d) {
        QStringList periods;
        // Each day's cell is split at commas and spaces are removed. For example, Monday's "08:00
        // - 12:00, 13:00-16:00" becomes "Mon 08:00-12:00,13:00-16:00", and days are joined with ";
        // ".
        for (const QString& p : tblHours->item(d, 0)->text().split(QLatin1Char(',')))
            if (!p.trimmed().isEmpty()) periods << p.trimmed().remove(QLatin1Char(' '));
        if (!periods.isEmpty())
            days << QString::fromLatin1(DayNames[d]) + QLatin1Char(' ') +
                        periods.join(QLatin1Char(','));
    }
    if (days.isEmpty()) {
        *why = QStringLiteral("Occupied hours: give the periods of one weekday at least.");
        return std::nullopt;
    }
    const core::Result<QString> hours = archive::scheduleText(days.join(QStringLiteral("; ")));
    if (!hours) {
        *why = QStringLiteral("Occupied hours: %1").arg(hours.message());
        return std::nullopt;
    }
    r.schedule = *hours;
    const core::Result<QString> closed = archive::closedText(edtClosed->text().trimmed());
    if (!closed) {
        *why = QStringLiteral("Closed dates: %1").arg(closed.message());
        return std::nullopt;
    }
    r.closed = *closed;
    if (!chkEstimate->isChecked()) {
        // The spin box value goes through the same parser as typed text, as a string.
        const core::Result<std::optional<double>> outdoor =
            archive::parseOutdoor(QString::number(edtOutdoor->value()));
        if (!outdoor) {
            *why = QStringLiteral("The outdoor level is %1.").arg(outdoor.message());
            return std::nullopt;
        }
        r.outdoor = *outdoor;
    }
    for (int row = 0; row < tblMeters->rowCount(); ++row) {
        const auto* choice = qobject_cast<QComboBox*>(tblMeters->cellWidget(row, MeterColumn));
        const QString meter = choice ? choice->currentText().trimmed() : QString();
        const QString fromText = tblMeters->item(row, FromColumn)->text();
        const QString toText = tblMeters->item(row, ToColumn)->text();
        const std::optional<int64_t> from = momentOf(fromText, false), to = momentOf(toText, true);
        const QString where = QStringLiteral("Meter row %1: ").arg(row + 1);
        if (meter.isEmpty()) {
            *why = where + QStringLiteral("which meter? Choose one or type its serial.");
            return std::nullopt;
        }
        // The message quotes the field that failed: the From text when the start did not parse,
        // else the To text.
        if (!from || !to) {
            *why = where + QStringLiteral("\"%1\" is no time (2026-03-16 or 2026-03-16 09:30).")
                               .arg(from ? toText : fromText);
            return std::nullopt;
        }
        if (*to <= *from) {
            *why = where + QStringLiteral("the time ends before it starts.");
            return std::nullopt;
        }
        r.meters.push_back({meter, *from, *to});
    }
    // The stable sort keeps table order among rows with the same start.
    std::stable_sort(
        r.meters.begin(), r.meters.end(),
        [](const archive::RoomMeter& x, const archive::RoomMeter& y) { return x.from < y.from; });
    return r;
}

bool TfrmRooms::saveForm() {
    if (!m_archive) return false;
    QString why;
    const std::optional<archive::Room> r = formRoom(&why);
    if (!r) {
        tell(why, true);
        return false;
    }
    m_archive->clearProblem();
    const std::optional<std::vector<archive::Room>> all = archive::rooms(*m_archive);
    if (!all) {
        tell(QStringLiteral("The rooms cannot be read: %1").arg(m_archive->problem().text), true);
        return false;
    }
    // The duplicate-name check is skipped when the name is unchanged, so resaving a room does not
    // clash with its own stored copy.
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
    if (!archive::saveRoom(*m_archive, *r, m_editing)) {
        tell(QStringLiteral("The room could not be saved: %1").arg(m_archive->problem().text),
             true);
        // Cleared after reporting, so this failure does not stay on the archive.
        m_archive->clearProblem();
        return false;
    }
    m_changed = true;
    // The message comes after reload, because reload's selection runs showRoom, which clears the
    // status line.
    reload(r->name);
    tell(QStringLiteral("Room \"%1\" saved.").arg(r->name), false);
    return true;
}

bool TfrmRooms::removeRoom() {
    // A new room not saved yet (m_editing empty) has nothing to remove.
    if (!m_archive || m_editing.isEmpty()) return false;
    // The confirmation defaults to No; any answer but Yes leaves the room.
    if (m_dialogs.message(this,
                          QStringLiteral("Remove the room \"%1\"? Its readings stay in the "
                                         "archive.")
                              .arg(m_editing),
                          QStringLiteral("Rooms"), QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    m_archive->clearProblem();
    if (!archive::removeRoom(*m_archive, m_editing)) {
        tell(
            m_archive->problem()
                ? QStringLiteral("The room could not be removed: %1").arg(m_archive->problem().text)
                : QStringLiteral("The room \"%1\" is gone already.").arg(m_editing),
            true);
        m_archive->clearProblem();
        return false;
    }
    m_changed = true;
    // The name is kept for the message because m_editing is cleared here and reload then sets it
    // to whichever room it shows.
    const QString gone = m_editing;
    m_editing.clear();
    reload();
    tell(QStringLiteral("Room \"%1\" removed.").arg(gone), false);
    return true;
}
