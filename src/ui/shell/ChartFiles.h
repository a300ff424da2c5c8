#pragma once
// Reading and saving chart files, as the graph windows need it: failures are shown to the
// user, and the result says whether it worked. The file commands implement it.
#include <QString>

namespace chart {
class Chart;
}

class ChartFiles {
  public:
    virtual bool readGraphFile(chart::Chart& chart, const QString& fileName) = 0;
    // The chart template: one that cannot be read is named, and the user is offered to reset
    // it (once per damaged file); false leaves the chart to its built-in look.
    virtual bool readTemplateFile(chart::Chart& chart, const QString& fileName) = 0;
    virtual bool writeGraphFile(chart::Chart& chart, const QString& fileName) = 0;
    // The save dialog for one chart: a graph, text or CSV file by the chosen extension.
    virtual void saveChart(chart::Chart& chart) = 0;
    // The File menu's Save for the active child window.
    virtual void saveActiveWindow() = 0;
    // Files written so far: whoever runs a save can tell whether it ended in a file.
    virtual int savesDone() const = 0;

  protected:
    ~ChartFiles() = default;
};
