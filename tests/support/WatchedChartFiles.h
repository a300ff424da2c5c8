#pragma once
// Stands between a main window's graph windows and its file commands for as long as it lives:
// every chart save is seen (and counted) before it goes on to the real commands, or not, when
// `forward` is off.
#include "ui/shell/AppContext.h"
#include "ui/shell/ChartFiles.h"

#include <functional>

class WatchedChartFiles : public ChartFiles {
  public:
    explicit WatchedChartFiles(AppContext& context)
        : m_context(context), m_real(*context.chartFiles) {
        m_context.chartFiles = this;
    }
    ~WatchedChartFiles() { m_context.chartFiles = &m_real; }
    WatchedChartFiles(const WatchedChartFiles&) = delete;
    WatchedChartFiles& operator=(const WatchedChartFiles&) = delete;

    // Called with each chart about to be saved through the save dialog.
    std::function<void(chart::Chart&)> onSave;
    bool forward = true;
    int saves = 0;

    bool readGraphFile(chart::Chart& chart, const QString& fileName) override {
        return m_real.readGraphFile(chart, fileName);
    }
    bool readTemplateFile(chart::Chart& chart, const QString& fileName) override {
        return m_real.readTemplateFile(chart, fileName);
    }
    bool writeGraphFile(chart::Chart& chart, const QString& fileName) override {
        return m_real.writeGraphFile(chart, fileName);
    }
    void saveChart(chart::Chart& chart) override {
        ++saves;
        if (onSave) onSave(chart);
        if (forward) m_real.saveChart(chart);
    }
    void saveActiveWindow() override { m_real.saveActiveWindow(); }
    int savesDone() const override { return m_real.savesDone(); }

  private:
    AppContext& m_context;
    ChartFiles& m_real;
};
