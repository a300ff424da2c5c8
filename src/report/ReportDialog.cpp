#include "report/ReportDialog.h"

#include "report/ReportWriter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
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
    cmbLevels->addItems({QStringLiteral("Default: 1000, 1400 and 2000 ppm"),
                         QStringLiteral("Health guidance: 1000 and 2000 ppm"),
                         QStringLiteral("EN 16798-1 categories: 550, 800 and 1350 ppm above "
                                        "outdoor air"),
                         QStringLiteral("My own levels")});
    form->addRow(QStringLiteral("CO2 &levels:"), cmbLevels);

    edtOutdoor = new QSpinBox(this);
    edtOutdoor->setObjectName(QStringLiteral("edtOutdoor"));
    edtOutdoor->setRange(0, 2000);
    edtOutdoor->setValue(int(report::DefaultOutdoorPpm));
    edtOutdoor->setSuffix(QStringLiteral(" ppm"));
    form->addRow(QStringLiteral("&Outdoor air:"), edtOutdoor);

    edtLevels = new QLineEdit(this);
    edtLevels->setObjectName(QStringLiteral("edtLevels"));
    edtLevels->setToolTip(QStringLiteral("Whole ppm, separated by commas (at most %1 levels)")
                              .arg(report::MaxLevels));
    form->addRow(QStringLiteral("Levels (ppm):"), edtLevels);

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
    levelsChanged();
}

QString TfrmReport::title() const {
    return edtTitle->text().trimmed();
}

void TfrmReport::levelsChanged() {
    const bool own = cmbLevels->currentIndex() == PresetOwn;
    edtOutdoor->setEnabled(cmbLevels->currentIndex() == PresetEn16798);
    edtLevels->setReadOnly(!own);
    if (!own) edtLevels->setText(levelsText(scheme().levels));
    lblProblem->hide();
}

report::ThresholdScheme TfrmReport::scheme() const {
    switch (cmbLevels->currentIndex()) {
    case PresetHealth:
        return report::healthScheme();
    case PresetEn16798:
        return report::en16798Scheme(edtOutdoor->value());
    case PresetOwn:
        return m_own;
    default:
        return report::defaultScheme();
    }
}

void TfrmReport::okClick() {
    if (cmbLevels->currentIndex() == PresetOwn) {
        const core::Result<std::vector<double>> levels = report::parseLevels(edtLevels->text());
        if (!levels) {
            lblProblem->setText(
                QStringLiteral("The levels cannot be used: %1.").arg(levels.message()));
            lblProblem->show();
            edtLevels->setFocus();
            return;
        }
        m_own = report::customScheme(*levels);
    }
    accept();
}
