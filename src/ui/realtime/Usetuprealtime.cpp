/*
 * Builds the run command's setup dialog and keeps its period box in step with the count and the
 * two rate lists. Each pick in either list goes through ComboBox1Change, which forbids a zero
 * interval and multiplies the count by the interval in seconds.
 */
#include "ui/realtime/Usetuprealtime.h"

#include "realtime/RealTimeCore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <utility>

TfrmSetupRealTime::TfrmSetupRealTime(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);

    // Up to five digits; blanks stand where no digit was typed.
    edtRealTimeNo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[ 0-9]{0,5}")), this));

    // Both lists get the same two-digit entries; minutes start at index 0 and seconds at index 2,
    // so the dialog opens at 00:02.
    for (auto [list, initial] : {std::pair{ComboBox1, 0}, std::pair{ComboBox2, 2}}) {
        for (int i = 0; i < RealTime::ListEntries; ++i)
            list->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
        list->setCurrentIndex(initial);
        // activated fires only on a user's pick, so the index resets inside ComboBox1Change do not
        // call it again.
        connect(list, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    }
}

void TfrmSetupRealTime::ComboBox1Change() {
    // A 00:00 interval is turned back into the opening 00:02.
    if (ComboBox1->currentIndex() <= 0 && ComboBox2->currentIndex() <= 0) {
        ComboBox1->setCurrentIndex(0);
        ComboBox2->setCurrentIndex(2);
    }
    // A blank or unreadable count is taken as 0, which gives a zero period.
    const int count = RealTime::parseCount(edtRealTimeNo->text()).value_or(0);
    const int64_t seconds =
        static_cast<int64_t>(count) *
        RealTime::rateFromLists(ComboBox1->currentIndex(), ComboBox2->currentIndex());
    edtPeriod->setText(RealTime::periodTextPadded(seconds));
}
