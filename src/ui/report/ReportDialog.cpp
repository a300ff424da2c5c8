/*
 * Builds the report dialog's form and keeps its fields in line with the choices made. Every change
 * of the levels preset, the outdoor level or the rule runs levelsChanged, which enables the fields
 * that choice uses and shows the levels it means. Nothing typed is checked until OK: okClick
 * parses the user's own levels or the rule's hours and dates, stores them in m_own or
 * m_ruleOptions and accepts; on failure it shows the problem under the form and focuses the field.
 * scheme, rule and ruleOptions then give what was chosen and accepted.
 */
#include "ui/report/ReportDialog.h"

#include "core/Limits.h"
#include "ui/report/ReportWriter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Each level is rounded to a whole number: {1000, 1400.4} gives "1000, 1400".
QString levelsText(const std::vector<double>& levels) {
    QStringList parts;
    for (double l : levels)
        parts << QString::number(l, 'f', 0);
    return parts.join(QStringLiteral(", "));
}
} // namespace

TfrmReport::TfrmReport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("Air Quality Report"));
    auto* form = new QFormLayout;
    edtTitle = new QLineEdit(this);
    edtTitle->setObjectName(QStringLiteral("edtTitle"));
    edtTitle->setPlaceholderText(QString::fromLatin1(report::DefaultTitle));
    edtTitle->setMinimumWidth(320);
    edtTitle->setMaxLength(report::MaxTitleLength);
    form->addRow(QStringLiteral("&Title:"), edtTitle);

    cmbLevels = new QComboBox(this);
    cmbLevels->setObjectName(QStringLiteral("cmbLevels"));
    // The items' order has to match the Preset values 0 to 3, which levelsChanged, scheme and
    // okClick compare the current index against.
    cmbLevels->addItems({QStringLiteral("Default: 1000, 1400 and 2000 ppm"),
                         QStringLiteral("Health guidance: 1000 and 2000 ppm"),
                         QStringLiteral("EN 16798-1 categories: 550, 800 and 1350 ppm above "
                                        "outdoor air"),
                         QStringLiteral("My own levels")});
    form->addRow(QStringLiteral("CO2 &levels:"), cmbLevels);

    edtOutdoor = new QSpinBox(this);
    edtOutdoor->setObjectName(QStringLiteral("edtOutdoor"));
    // The range starts at 1, so the outdoor level is never zero or negative.
    edtOutdoor->setRange(1, int(limits::MaxOutdoorPpm));
    edtOutdoor->setValue(int(core::DefaultOutdoorPpm));
    edtOutdoor->setSuffix(QStringLiteral(" ppm"));
    form->addRow(QStringLiteral("&Outdoor air:"), edtOutdoor);

    edtLevels = new QLineEdit(this);
    edtLevels->setObjectName(QStringLiteral("edtLevels"));
    edtLevels->setToolTip(QStringLiteral("Whole ppm, separated by commas (at most %1 levels)")
                              .arg(report::MaxLevels));
    form->addRow(QStringLiteral("Levels (ppm):"), edtLevels);
    // addRuleRows creates cmbRule, so it has to run before cmbRule is connected below.
    addRuleRows(form);

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setStyleSheet(QStringLiteral("color: #b00000"));
    lblProblem->setWordWrap(true);
    lblProblem->hide();

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("Make Report..."), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, [this] { okClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblProblem);
    layout->addWidget(buttons);

    connect(cmbLevels, &QComboBox::currentIndexChanged, this, [this] { levelsChanged(); });
    connect(edtOutdoor, &QSpinBox::valueChanged, this, [this] { levelsChanged(); });
    connect(cmbRule, &QComboBox::currentIndexChanged, this, [this] { levelsChanged(); });
    // Run once so the first state matches the initial choices: no rule, the default levels shown
    // read-only.
    levelsChanged();
}

// The rules judge the occupied hours only: the week's hours and the closed dates go with them.
void TfrmReport::addRuleRows(QFormLayout* form) {
    cmbRule = new QComboBox(this);
    cmbRule->setObjectName(QStringLiteral("cmbRule"));
    // Index 0 stands for no rule; rule() treats it, and an empty selection, as none.
    cmbRule->addItem(QStringLiteral("No rule: the levels above"));
    // Each rule carries its preset name as item data, which rule() turns back into the preset.
    for (report::RulePreset p : report::rulePresets())
        cmbRule->addItem(report::ruleText(p).title, report::rulePresetName(p));
    form->addRow(QStringLiteral("&Rule:"), cmbRule);

    edtSchedule = new QLineEdit(QString::fromLatin1(core::DefaultSchedule), this);
    edtSchedule->setObjectName(QStringLiteral("edtSchedule"));
    edtSchedule->setToolTip(QStringLiteral("Mon-Fri 08:00-12:00,13:00-16:00; Sat 09:00-12:00"));
    form->addRow(QStringLiteral("Occupied &hours:"), edtSchedule);

    edtClosed = new QLineEdit(this);
    edtClosed->setObjectName(QStringLiteral("edtClosed"));
    edtClosed->setToolTip(QStringLiteral("2026-12-24,2026-12-28..2027-01-01"));
    form->addRow(QStringLiteral("&Closed dates:"), edtClosed);
}

// The title and closed dates are always replaced, even by empty text; the outdoor level only when
// the room has one, rounded (412.6 gives 413), and the hours only when the room's are not empty.
void TfrmReport::setRoom(const QString& name, const core::RoomFields& room) {
    edtTitle->setText(name);
    if (room.outdoor) edtOutdoor->setValue(int(std::lround(*room.outdoor)));
    if (!room.schedule.isEmpty()) edtSchedule->setText(room.schedule);
    edtClosed->setText(room.closed);
}

std::optional<report::RulePreset> TfrmReport::rule() const {
    if (cmbRule->currentIndex() <= 0) return std::nullopt;
    return report::rulePresetNamed(cmbRule->currentData().toString());
}

QString TfrmReport::title() const {
    return edtTitle->text().trimmed();
}

void TfrmReport::levelsChanged() {
    const std::optional<report::RulePreset> r = rule();
    // A rule brings its own levels.
    const bool own = !r && cmbLevels->currentIndex() == PresetOwn;
    cmbLevels->setEnabled(!r);
    // The outdoor level is enabled for the En16798 and AshraeDelta700 rules, or, without a rule,
    // for the EN 16798-1 preset.
    edtOutdoor->setEnabled(r ? *r == report::RulePreset::En16798 ||
                                   *r == report::RulePreset::AshraeDelta700
                             : cmbLevels->currentIndex() == PresetEn16798);
    edtSchedule->setEnabled(r.has_value());
    edtClosed->setEnabled(r.has_value());
    // Only the user's own levels are editable; for them the text is left as it was, so editing
    // starts from the levels shown before. Any other choice writes its scheme's levels in.
    edtLevels->setReadOnly(!own);
    if (!own) edtLevels->setText(levelsText(scheme().levels));
    // A change of choice clears an earlier problem.
    lblProblem->hide();
}

report::ThresholdScheme TfrmReport::scheme() const {
    // A rule's scheme wins over the levels preset and takes the spin box's outdoor level.
    if (const std::optional<report::RulePreset> r = rule())
        return report::ruleScheme(*r, edtOutdoor->value());
    switch (cmbLevels->currentIndex()) {
    case PresetHealth:
        return report::healthScheme();
    case PresetEn16798:
        return report::en16798Scheme(edtOutdoor->value());
    // m_own is replaced only when OK parses the text, so until then this is the scheme last
    // accepted, at first the default one.
    case PresetOwn:
        return m_own;
    default:
        return report::defaultScheme();
    }
}

void TfrmReport::showProblem(const QString& text, QWidget* field) {
    lblProblem->setText(text);
    lblProblem->show();
    // Focus goes to the field the problem is in, so it can be corrected at once.
    field->setFocus();
}

// The rule's hours and dates as a room's are read; false: what is wrong is shown.
bool TfrmReport::takeRuleOptions() {
    report::RuleOptions o;
    core::RoomFields fields;
    fields.schedule = edtSchedule->text();
    fields.closed = edtClosed->text().trimmed();
    // The error code says which field failed: RoomField::Closed points at the dates, any other
    // code at the hours.
    core::Result<core::Schedule> hours = core::occupancy(fields);
    if (!hours) {
        const bool dates = hours.code() == int(core::RoomField::Closed);
        showProblem((dates ? QStringLiteral("The closed dates cannot be used: %1.")
                           : QStringLiteral("The occupied hours cannot be used: %1."))
                        .arg(hours.message()),
                    dates ? edtClosed : edtSchedule);
        return false;
    }
    o.schedule = std::move(*hours);
    // The outdoor level is stored for every rule, whether it uses it or not.
    o.outdoor = edtOutdoor->value();
    // m_ruleOptions changes only on success, so a failed OK keeps what was accepted before.
    m_ruleOptions = std::move(o);
    return true;
}

void TfrmReport::okClick() {
    // With a rule the levels text is not parsed, and with a preset nothing is checked; the dialog
    // is accepted only after the chosen path's input passes.
    if (rule()) {
        if (!takeRuleOptions()) return;
    } else if (cmbLevels->currentIndex() == PresetOwn) {
        const core::Result<std::vector<double>> levels = report::parseLevels(edtLevels->text());
        if (!levels) {
            showProblem(QStringLiteral("The levels cannot be used: %1.").arg(levels.message()),
                        edtLevels);
            return;
        }
        m_own = report::customScheme(*levels);
    }
    accept();
}
