#pragma once
// TfrmHistory: the archive's readings over years. The user picks meters (up to 12) and a time
// range (a preset or from/to); their series lie over one time axis, each drawn from the
// extremes of as many equal parts of the range as the plot is wide, read again on every zoom
// and pan so any range draws in bounded points. Rooms are drawn as meters are, each from its
// meters' readings of their times in the room, and "Rooms..." edits them. "Open as graph" opens
// the range of one meter or room as an ordinary graph window.
#include "archive/Archive.h"
#include "archive/Rooms.h"
#include "core/Result.h"
#include "ui_Uhistory.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QListWidgetItem;
class Shell;
class TfrmGraph;
struct AppContext;

// The window's widgets come from Uhistory.ui: lstMeters and lstRooms (checkable: the series
// drawn), btnRooms ("Rooms...": the rooms editor), cboRange (Day, Week, Month, Year, All),
// cboQuantity (CO2, %RH, temperature), edtFrom and edtTo, btnOpenAsGraph, btnReport ("Report...":
// the checked rooms' report), lblStatus and the plot. cboRange says Custom once the range is
// zoomed, panned or typed in.
class TfrmHistory : public QWidget, public Ui::TfrmHistory {
    Q_OBJECT
  public:
    static constexpr int MaxSeries = 12;
    enum Preset { Day, Week, Month, Year, All, Custom };
    enum Quantity { Co2, Rh, Temperature };

    TfrmHistory(const AppContext& context, Shell& shell, const QString& archivePath,
                QWidget* parent = nullptr);
    ~TfrmHistory() override;

    QCustomPlot* plot = nullptr; // plotHistory, by its short name

    // Reads the meters from the archive again (checked ones stay checked).
    void refreshMeters();
    // Reads the rooms from the archive again (checked ones stay checked).
    void refreshRooms();
    // The range of a preset, ending at the last reading of the checked meters.
    void applyPreset(int preset);
    // Shows [from, to) (ms UTC) and draws the checked meters over it.
    void showRange(int64_t from, int64_t to);
    // Draws the checked meters over the plot's visible range now.
    void redraw();
    // The points the plot holds now, over all series (tests: bounded by the plot's width).
    int pointsDrawn() const;
    // The meter of the current list row (else the first checked one); empty: none.
    QString chosenMeter() const;
    // The room of the current rooms row (else the first checked one); empty: none.
    QString chosenRoom() const;
    // The checked rooms, by name, and the range on show, ms UTC [from, to): what a report on
    // the chosen rooms takes.
    QStringList chosenRooms() const;
    archive::TimeRange chosenRange() const;
    // "Open as graph": the readings of the visible range in a graph window, of the room when
    // a room was the last one clicked (or no meter is chosen), else of the chosen meter.
    TfrmGraph* openAsGraph();
    // "Rooms...": the rooms editor; the rooms list and the plot then follow what it saved.
    void editRooms();
    // "Report...": the report of the checked rooms over the range on show, against a rule
    // chosen in a small dialog, saved as a PDF where the user says. False: not written
    // (nothing checked, cancelled, or a failure, told in the window).
    bool reportOnRooms();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // A series to draw: its name, and the meters' stretches it is made of.
    struct Series {
        QString name;
        std::vector<archive::RoomStretch> stretches;
    };

    void setUpPlot();
    void fitSide();
    void connectControls();
    std::vector<core::Result<Series>> seriesOver(int64_t from, int64_t to);
    core::Result<std::vector<archive::Bucket>>
    bucketsOf(const std::vector<archive::RoomStretch>& stretches, int64_t from, int64_t to,
              int buckets);
    void tellDrawn(const QString& failure, bool anyValue);
    bool ensureArchive();
    std::vector<int> checkedRows() const;
    std::vector<int> checkedRoomRows() const;
    void seriesChecked(QListWidget* list, QListWidgetItem* item);
    TfrmGraph* openStretches(const std::vector<archive::RoomStretch>& stretches,
                             const QString& title, const QString& what,
                             const std::optional<archive::Room>& room);
    void rangeEdited();
    void viewChanged();
    void showStatus(const QString& text);

    const AppContext& m_ctx;
    Shell& m_shell;
    QString m_path;
    std::unique_ptr<archive::Archive> m_archive;
    std::vector<archive::MeterSummary> m_meters;
    std::vector<archive::Room> m_rooms;
    QString m_archiveProblem;  // why the archive cannot be opened
    bool m_roomChosen = false; // the rooms list was the last one clicked
    QTimer m_redrawTimer;      // a zoom or pan reads the archive once it pauses
    bool m_drawing = false;
};
