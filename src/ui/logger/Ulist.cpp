/*
 * Builds the list window: a read-only table view over a ListTableModel the window owns, with a
 * delegate that paints column 0 in the button colour so it looks like part of the header. FormShow
 * writes the header texts into model row 0. It runs once at construction and again on every show,
 * so row 0 holds those texts whenever the grid is read or shown.
 */
#include "ui/logger/Ulist.h"

#include "logger/ListTableModel.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Column 0 (the row number) is drawn like the header: it is the grid's fixed column.
class FixedColumnDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base class fills the option first. Only column 0 then gets the button brush; every
        // other column keeps the style's default background.
        if (index.column() == 0) option->backgroundBrush = option->palette.button();
    }
};
} // namespace

QSize TfrmList::sizeHint() const {
    return {387, 413};
}

// The model is parented to the window, so closing the window (WA_DeleteOnClose) frees the model
// with it.
TfrmList::TfrmList(QWidget* parent) : QWidget(parent), m_model(new ListTableModel(8, 2, this)) {
    setObjectName(QStringLiteral("frmList"));
    setAttribute(Qt::WA_DeleteOnClose); // closing frees the window
    setFont(QFont(QStringLiteral("MS Sans Serif")));
    resize(387, 413);

    Grid1 = new QTableView(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setModel(m_model);
    Grid1->setItemDelegate(new FixedColumnDelegate(Grid1));
    Grid1->verticalHeader()->hide();
    // Rows are a fixed 18 pixels and cannot be resized. The vertical header is hidden, so column 0
    // is the only row numbering shown.
    Grid1->verticalHeader()->setDefaultSectionSize(18);
    Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Grid1->setShowGrid(true);
    // The user can select one contiguous block of cells but can never edit them.
    Grid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setWordWrap(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Grid1);

    // The header is there from the start, for whoever reads the grid before it is shown.
    FormShow();
}

void TfrmList::FormShow() {
    static const char* const header[] = {"No", "Date", "Time", "ppm", "%RH", "Temp", "", ""};
    QStringList texts;
    for (const char* h : header)
        texts << QString::fromLatin1(h);
    m_model->setRow(0, texts);
}

void TfrmList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs after the base handler, so each show rewrites row 0 even if something changed it since
    // the last show.
    FormShow();
}
