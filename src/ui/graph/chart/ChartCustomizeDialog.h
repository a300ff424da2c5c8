#pragma once
// The chart's own customisation dialog: titles, colours, grid, line and point style per subset,
// axis labels and the base font. Each page can be left out by the chart's settings. The form is
// ChartCustomizeDialog.ui; the rows of the subsets and of the Y axes are added here, one per
// subset and axis of the chart.
#include "core/ChartState.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
namespace Ui {
class ChartCustomizeDialog;
}

namespace chart {

class ChartCustomizeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ChartCustomizeDialog(const ChartState& state, QWidget* parent = nullptr);

    // The state with the dialog's edits applied.
    ChartState result(const ChartState& state) const;

    QTabWidget* tabs() const { return m_tabs; }
    QLineEdit* mainTitleEdit() const { return m_mainTitle; }

  private:
    // Each page of the form takes the state's values, or goes when the state leaves it out.
    void fillGeneralPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s);
    void fillColorsPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s);
    void fillSubsetsPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s);
    void fillAxisPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s);
    void fillFontsPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s);
    void fillStylePage(const Ui::ChartCustomizeDialog& ui, const ChartState& s);
    void dropPage(QWidget* page);
    // A button that shows a colour and picks another one when pressed.
    void makeColorButton(QPushButton* b, Argb color);

    QTabWidget* m_tabs = nullptr;
    // Axis page
    QLineEdit* m_xLabel = nullptr;
    std::vector<QLineEdit*> m_yLabels;
    // Font page
    QFontComboBox* m_fontFamily = nullptr;
    QSpinBox* m_fontSize = nullptr;
    // Page 1: titles and grid
    QLineEdit* m_mainTitle = nullptr;
    QLineEdit* m_subTitle = nullptr;
    QComboBox* m_gridStyle = nullptr;
    QComboBox* m_viewingStyle = nullptr;
    // Page 2: colours
    QPushButton* m_graphFore = nullptr;
    QPushButton* m_graphBack = nullptr;
    QPushButton* m_desk = nullptr;
    QPushButton* m_text = nullptr;
    // Subsets page
    std::vector<QLineEdit*> m_subsetLabels;
    std::vector<QPushButton*> m_subsetColors;
    std::vector<QComboBox*> m_lineStyles;
    std::vector<QComboBox*> m_pointStyles;
};

} // namespace chart
