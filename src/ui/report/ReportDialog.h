#pragma once
// The small dialog before an air quality report: its title and the CO2 levels (a preset, or
// the user's own), with the outdoor level of the EN 16798-1 categories; or a published rule
// judging the occupied hours (a room's, when the chart is of one).
#include "core/RoomFields.h"
#include "report/Rules.h"
#include "report/Thresholds.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TfrmReport : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmReport(QWidget* parent = nullptr);

    QString title() const;
    report::ThresholdScheme scheme() const;
    // The rule chosen in cmbRule (its first entry: none).
    std::optional<report::RulePreset> rule() const;
    // The rule's occupied hours, closed dates and outdoor level, as accepted.
    const report::RuleOptions& ruleOptions() const { return m_ruleOptions; }
    // A room's chart: its name, outdoor level, occupied hours and closed dates to start with.
    void setRoom(const QString& name, const core::RoomFields& room);

    // Entries of cmbLevels.
    enum Preset { PresetDefault = 0, PresetHealth = 1, PresetEn16798 = 2, PresetOwn = 3 };

    QLineEdit* edtTitle = nullptr;
    QComboBox* cmbLevels = nullptr;
    QSpinBox* edtOutdoor = nullptr;
    QLineEdit* edtLevels = nullptr; // the levels in use; editable for the user's own
    QComboBox* cmbRule = nullptr;   // "No rule", then each rule by its title
    QLineEdit* edtSchedule = nullptr;
    QLineEdit* edtClosed = nullptr;
    QLabel* lblProblem = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    void addRuleRows(class QFormLayout* form);
    void levelsChanged();
    bool takeRuleOptions();
    void showProblem(const QString& text, QWidget* field);
    void okClick();
    report::ThresholdScheme m_own = report::defaultScheme();
    report::RuleOptions m_ruleOptions;
};
