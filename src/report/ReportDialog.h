#pragma once
// The small dialog before an air quality report: its title and the CO2 levels (a preset, or
// the user's own), with the outdoor level of the EN 16798-1 categories.
#include "report/Thresholds.h"

#include <QDialog>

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

    // Entries of cmbLevels.
    enum Preset { PresetDefault = 0, PresetHealth = 1, PresetEn16798 = 2, PresetOwn = 3 };

    QLineEdit* edtTitle = nullptr;
    QComboBox* cmbLevels = nullptr;
    QSpinBox* edtOutdoor = nullptr;
    QLineEdit* edtLevels = nullptr; // the levels in use; editable for the user's own
    QLabel* lblProblem = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    void levelsChanged();
    void okClick();
    report::ThresholdScheme m_own = report::defaultScheme();
};
