/*
 * Builds the three-button choice dialog. Each button ends exec() through done() with its own
 * result code, so the caller reads the choice from exec()'s return value.
 */
#include "ui/files/Uopensave.h"

#include <QPushButton>
#include <QVBoxLayout>

TfrmOpenSave::TfrmOpenSave(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    btnOpenSets = new QPushButton(
        QStringLiteral("Save all data sets to a data set collection file(*.732)"), this);
    btnOpenSets->setObjectName(QStringLiteral("btnOpenSets"));
    btnOpenSingleSet =
        new QPushButton(QStringLiteral("Save single selected  data set to a  file"), this);
    btnOpenSingleSet->setObjectName(QStringLiteral("btnOpenSingleSet"));
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));

    auto* layout = new QVBoxLayout(this);
    // None of the buttons becomes the default when it gets focus. The 360-pixel minimum keeps the
    // long button texts whole.
    for (QPushButton* b : {btnOpenSets, btnOpenSingleSet, Button1}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(360);
        layout->addWidget(b);
    }
    // SetFixedSize pins the dialog to the layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOpenSets, &QPushButton::clicked, this, [this] { done(ResultOk); });
    // The single-set button ends the dialog with ResultNo (7), not with a result of its own.
    connect(btnOpenSingleSet, &QPushButton::clicked, this, [this] { done(ResultNo); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(ResultCancel); });
}
