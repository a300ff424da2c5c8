#pragma once
// TfrmSetupRealTime: the "Real-Time Setup" dialog of the run command - how many samples to
// record, the sampling interval as minutes and seconds, and the recording period it gives.
// The form is Usetuprealtime.ui: the note on the count has a line of its own under it, since
// beside the box it would not fit into the dialog's 402 pixels.
#include "ui_Usetuprealtime.h"

#include <QDialog>

class TfrmSetupRealTime : public QDialog, public Ui::TfrmSetupRealTime {
    Q_OBJECT
  public:
    explicit TfrmSetupRealTime(QWidget* parent = nullptr);

    // Both rate lists: 00:00 is turned into 00:02; the period is recomputed from the count.
    void ComboBox1Change();

    // The form's controls: the count edtRealTimeNo, the lists ComboBox1 (minutes "00".."60")
    // and ComboBox2 (seconds), the period edtPeriod, and btnStart and btnCancel.
};
