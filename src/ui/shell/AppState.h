#pragma once
// Program-wide state: one object, owned by the main window, handed to whoever needs it.
// Field names follow the program's own names.
#include <QPointer>
#include <QString>
#include <cstdint>

#include "live/PollState.h"
#include "logger/DataSetStore.h"

class TfrmGraph;
class TfrmPanel;
class TfrmSetup;
class TfrmList;
struct LiveReading;

// The polling values (connected, pollFailures, ...) are those of the window's meter, kept by
// the same rules as the monitoring service's meters.
struct AppState : PollState {
    // Shell
    QString dataFolder;     // documents folder + "/Q7320/", or fall-backs
    int32_t SampleRate = 2; // real-time sampling interval, seconds (RealTimeRate)
    int32_t AnnoColor = 0;  // 0xBBGGRR colour of new annotations

    // Real-time recording
    bool Recording = false;
    int32_t SampleCount = 0;
    bool RealTimeUnsaved = false;
    QPointer<TfrmGraph> RealTimeGraph; // null while the window is closed
    double XExtendStep = 0.0;          // days

    // Data logger: the memory image and the data set store
    MemoryImage memoryImage;
    DataSetStore dataSets;
    // The image the data sets shown were decoded from (the last download or collection opened):
    // what "Save all data sets to a collection file" writes, whatever became of the temp file.
    MemoryImage dataSetsImage;
    QPointer<TfrmGraph> DataLoggerGraph;
    bool DataLoggerUnsaved = false;
    // From the start of a download to its end: commands that would work on the memory image or
    // the data sets refuse to run meanwhile.
    bool downloading = false;

    // Annotations
    int32_t AnnotationIndex = 3; // index of the last annotation placed
    int32_t ToolMode = -99;      // -99 normal, 0 text, 2 cross

    // Windows the program refers to (null while closed, and once they are gone)
    QPointer<TfrmPanel> frontPanel;
    QPointer<TfrmSetup> setupWindow;
};
