/*
 * Builds the caption-less box that asks for a mark's text. It holds a line edit that takes the
 * spare width, an OK button that is the default so Enter accepts, and Cancel, all inside a raised
 * frame. The box is placed at the centre of the primary screen.
 */
#include "ui/graph/Uannoedit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TfrmAnnoEdit::TfrmAnnoEdit(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmAnnoEdit"));
    // The fixed size keeps the box from being resized. It also fixes rect() before the box is
    // centred below.
    setFixedSize(304, 62);

    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* b : {btnOK, btnCancel})
        b->setFixedWidth(64);

    // Without a caption the box needs an edge of its own to stand out from the chart.
    auto* frame = new QFrame;
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    auto* outer = new QHBoxLayout(this);
    // Zero outer margins let the frame fill the whole dialog.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(Edit1, 1);
    layout->addWidget(btnOK);
    layout->addWidget(btnCancel);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Centred on the screen, like every small box of the program.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
