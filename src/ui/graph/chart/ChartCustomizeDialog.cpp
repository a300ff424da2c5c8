/*
 * Builds the chart's customisation dialog from a ChartState and turns its edits back into one.
 * Each fill function either copies the state's values into the form's widgets and keeps pointers
 * to them, or removes its page from the tab widget and deletes it, leaving those pointers null.
 * Colour buttons keep their ARGB value in a dynamic property and open a colour picker when
 * clicked. result() copies the given state and overwrites only the fields whose widgets still
 * exist, so a dropped page leaves its values untouched.
 */
#include "ui/graph/chart/ChartCustomizeDialog.h"

#include "ui_ChartCustomizeDialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace chart {
namespace {
// Dynamic property that holds each colour button's exact ARGB value; buttonColor and showColor
// both use it, so result() never reads the colour back from the stylesheet.
const char* const ColorProperty = "argb";

Argb buttonColor(const QPushButton* b) {
    return b->property(ColorProperty).toUInt();
}

void showColor(QPushButton* b, Argb c) {
    b->setProperty(ColorProperty, c);
    // QColor::name() gives #rrggbb without alpha, so the swatch is drawn opaque while the property
    // keeps the alpha.
    b->setStyleSheet(QStringLiteral("background-color: %1;").arg(QColor::fromRgba(c).name()));
}
} // namespace

void ChartCustomizeDialog::makeColorButton(QPushButton* b, Argb color) {
    showColor(b, color);
    connect(b, &QPushButton::clicked, this, [this, b] {
        const QColor c = QColorDialog::getColor(QColor::fromRgba(buttonColor(b)), this);
        // A cancelled picker returns an invalid colour, so the button keeps the value it had.
        if (c.isValid()) showColor(b, c.rgba());
    });
}

ChartCustomizeDialog::ChartCustomizeDialog(const ChartState& s, QWidget* parent) : QDialog(parent) {
    // The generated form object is local: the fill functions copy the widget pointers they need
    // into members, and the widgets belong to the dialog. fillStylePage must run last, because it
    // counts the tabs the other five left.
    Ui::ChartCustomizeDialog ui;
    ui.setupUi(this);
    m_tabs = ui.tabs;
    fillGeneralPage(ui, s);
    fillColorsPage(ui, s);
    fillSubsetsPage(ui, s);
    fillAxisPage(ui, s);
    fillFontsPage(ui, s);
    fillStylePage(ui, s);
    m_tabs->setCurrentIndex(0);
}

void ChartCustomizeDialog::dropPage(QWidget* page) {
    // removeTab does not delete the page, so it is deleted here; its member pointers were never
    // set, and result() reads that as a page left out.
    m_tabs->removeTab(m_tabs->indexOf(page));
    delete page;
}

void ChartCustomizeDialog::fillGeneralPage(const Ui::ChartCustomizeDialog& ui,
                                           const ChartState& s) {
    if (!s.allowPage1) {
        dropPage(ui.pageGeneral);
        return;
    }
    m_mainTitle = ui.mainTitle;
    m_subTitle = ui.subTitle;
    m_gridStyle = ui.gridStyle;
    m_viewingStyle = ui.viewingStyle;
    m_mainTitle->setText(s.mainTitle);
    m_subTitle->setText(s.subTitle);
    // The combo's item order must match the enum's order, since the index is the enum value both
    // here and in result().
    m_gridStyle->setCurrentIndex(int(s.gridStyle));
    m_viewingStyle->setCurrentIndex(int(s.viewingStyle));
}

void ChartCustomizeDialog::fillColorsPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s) {
    if (!s.allowPage2) {
        dropPage(ui.pageColors);
        return;
    }
    m_graphFore = ui.graphForeColor;
    m_graphBack = ui.graphBackColor;
    m_desk = ui.deskColor;
    m_text = ui.textColor;
    makeColorButton(m_graphFore, s.graphForeColor);
    makeColorButton(m_graphBack, s.graphBackColor);
    makeColorButton(m_desk, s.deskColor);
    makeColorButton(m_text, s.textColor);
}

void ChartCustomizeDialog::fillSubsetsPage(const Ui::ChartCustomizeDialog& ui,
                                           const ChartState& s) {
    if (!s.allowSubsetsPage) {
        dropPage(ui.pageSubsets);
        return;
    }
    QGridLayout* grid = ui.subsetsLayout;
    // The four widget vectors are parallel: index i of each belongs to subset i. Rows start at 1.
    for (size_t i = 0; i < s.subsetStyles.size(); ++i) {
        const SubsetStyle& st = s.subsetStyles[i];
        auto* label = new QLineEdit(st.label);
        auto* color = new QPushButton;
        color->setFixedWidth(60);
        makeColorButton(color, st.color);
        auto* line = new QComboBox;
        // Items are listed in LineStyle order, and the point items below in PointStyle order,
        // because the index is cast straight to the enum.
        line->addItems({tr("Line"), tr("Points"), tr("Line and points"), tr("Steps")});
        line->setCurrentIndex(int(st.line));
        auto* point = new QComboBox;
        point->addItems(
            {tr("None"), tr("Dot"), tr("Cross"), tr("Plus"), tr("Circle"), tr("Square")});
        point->setCurrentIndex(int(st.point));
        const int row = int(i) + 1;
        grid->addWidget(label, row, 0);
        grid->addWidget(color, row, 1);
        grid->addWidget(line, row, 2);
        grid->addWidget(point, row, 3);
        m_subsetLabels.push_back(label);
        m_subsetColors.push_back(color);
        m_lineStyles.push_back(line);
        m_pointStyles.push_back(point);
    }
    // Stretch on the row after the last subset keeps the rows packed at the top: with 3 subsets,
    // rows 1 to 3 hold widgets and row 4 stretches.
    grid->setRowStretch(int(s.subsetStyles.size()) + 1, 1);
}

void ChartCustomizeDialog::fillAxisPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s) {
    if (!s.allowAxisPage) {
        dropPage(ui.pageAxis);
        return;
    }
    m_xLabel = ui.xLabel;
    m_xLabel->setText(s.xLabel);
    for (size_t a = 0; a < s.yAxes.size(); ++a) {
        auto* edit = new QLineEdit(s.yAxes[a].label);
        // Axes are numbered from 0 in the row labels, matching the working-axis index.
        ui.axisLayout->addRow(tr("Y axis %1 label").arg(a), edit);
        m_yLabels.push_back(edit);
    }
}

void ChartCustomizeDialog::fillFontsPage(const Ui::ChartCustomizeDialog& ui, const ChartState& s) {
    if (!s.allowFontPage) {
        dropPage(ui.pageFonts);
        return;
    }
    m_fontFamily = ui.fontFamily;
    m_fontSize = ui.fontSize;
    // With no family in the state, the combo keeps its own default.
    if (!s.fontFamily.isEmpty()) m_fontFamily->setCurrentFont(QFont(s.fontFamily));
    m_fontSize->setValue(s.fontPixelSize);
}

void ChartCustomizeDialog::fillStylePage(const Ui::ChartCustomizeDialog& ui, const ChartState& s) {
    // Only when every other page is left out (as before printing): the drawing style is
    // still offered, so the chart can go to a black-and-white printer in monochrome.
    if (m_tabs->count() > 1) {
        dropPage(ui.pageStyle);
        return;
    }
    // Shares m_viewingStyle with the general page; only one of the two pages can survive, so the
    // pointer comes from whichever is shown.
    m_viewingStyle = ui.styleViewingStyle;
    m_viewingStyle->setCurrentIndex(int(s.viewingStyle));
}

ChartState ChartCustomizeDialog::result(const ChartState& state) const {
    ChartState s = state;
    if (m_mainTitle) {
        s.mainTitle = m_mainTitle->text();
        s.subTitle = m_subTitle->text();
        s.gridStyle = GridStyle(m_gridStyle->currentIndex());
    }
    if (m_viewingStyle) s.viewingStyle = ViewingStyle(m_viewingStyle->currentIndex());
    if (m_graphFore) {
        s.graphForeColor = buttonColor(m_graphFore);
        s.graphBackColor = buttonColor(m_graphBack);
        s.deskColor = buttonColor(m_desk);
        s.textColor = buttonColor(m_text);
    }
    // Bounded by both sizes in case the state passed here has another subset count than the one
    // the dialog was built from.
    for (size_t i = 0; i < m_subsetLabels.size() && i < s.subsetStyles.size(); ++i) {
        s.subsetStyles[i].label = m_subsetLabels[i]->text();
        s.subsetStyles[i].color = buttonColor(m_subsetColors[i]);
        s.subsetStyles[i].line = LineStyle(m_lineStyles[i]->currentIndex());
        s.subsetStyles[i].point = PointStyle(m_pointStyles[i]->currentIndex());
    }
    if (m_xLabel) {
        s.xLabel = m_xLabel->text();
        for (size_t a = 0; a < m_yLabels.size() && a < s.yAxes.size(); ++a)
            s.yAxes[a].label = m_yLabels[a]->text();
    }
    if (m_fontFamily) {
        const QString family = m_fontFamily->currentFont().family();
        // The family is written when the pick differs from the state's or the state already named
        // one, so an untouched combo leaves an empty family empty.
        if (family != QFont(state.fontFamily).family() || !state.fontFamily.isEmpty())
            s.fontFamily = family;
        s.fontPixelSize = m_fontSize->value();
    }
    return s;
}

} // namespace chart
