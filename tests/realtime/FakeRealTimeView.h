/*
 * A RealTimeView that keeps everything in plain public members so tests can read and set it
 * directly. It holds three series of times and values sized to the point count, the text of each
 * box, two rate-list indices, and counters for restores, redraws, zoom undos, clears and focus
 * requests. setPoints resizes the series, rearm and clearGraph refill them, and setSample writes
 * one point into all three series at once. window() returns null, so no widget stands behind it.
 */
#pragma once
// A plain stand-in for the real-time graph window: cells in vectors, boxes in a map.
#include "ui/realtime/RealTimeView.h"

#include <array>
#include <map>
#include <vector>

// x holds the times and y the values, one vector per series k = 0..2, each pointCount long.
struct FakeRealTimeView final : RealTimeView {
    int pointCount = 100;
    std::array<std::vector<double>, 3> x;
    std::array<std::vector<float>, 3> y;
    double minX = 0, maxX = 0;
    double lineGap = 0;
    std::map<Box, QString> boxes;
    // Initial indices of the minutes and seconds rate lists, returned until setRateLists changes
    // them.
    int minutes = 0, seconds = 2;
    bool clearEnabled = true;
    bool tableHidden = false;
    int redraws = 0, normals = 0, undoZooms = 0, clears = 0, focus = 0;

    FakeRealTimeView() {
        setPoints(100);
        rearm();
    }

    QWidget* window() override { return nullptr; }
    void showNormal() override { ++normals; }
    int points() const override { return pointCount; }
    // Resizing keeps existing entries. New entries get time 0 and value 99999.
    void setPoints(int n) override {
        pointCount = n;
        for (int k = 0; k < 3; ++k) {
            x[k].resize(size_t(n), 0.0);
            y[k].resize(size_t(n), 99999.0f);
        }
    }
    // Refills every point with time 0 and value 99999 without changing the point count.
    void rearm() override {
        for (int k = 0; k < 3; ++k) {
            std::fill(x[k].begin(), x[k].end(), 0.0);
            std::fill(y[k].begin(), y[k].end(), 99999.0f);
        }
    }
    void setSample(int p, double t, float a, float b, float c) override {
        // An index outside 0..pointCount-1 is ignored, with nothing written.
        if (p < 0 || p >= pointCount) return;
        const float v[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            x[k][size_t(p)] = t;
            y[k][size_t(p)] = v[k];
        }
    }
    // k must be 0..2; the span covers all pointCount values of that series.
    std::span<const float> yValues(int k) const override { return y[size_t(k)]; }
    double manualMaxX() const override { return maxX; }
    void setManualRangeX(double a, double b) override {
        minX = a;
        maxX = b;
    }
    void setManualMaxX(double b) override { maxX = b; }
    void setLineGapThreshold(double v) override { lineGap = v; }
    void hideMaxMinTable() override { tableHidden = true; }
    void undoZoom() override { ++undoZooms; }
    void redraw() override { ++redraws; }
    void focusChart() override { ++focus; }
    // Unlike rearm, the values are filled with 9999. Each of these ten boxes is set to empty text.
    void clearGraph() override {
        ++clears;
        for (int k = 0; k < 3; ++k) {
            std::fill(x[k].begin(), x[k].end(), 0.0);
            std::fill(y[k].begin(), y[k].end(), 9999.0f);
        }
        for (Box b : {ppmMax, ppmMin, ppmAvg, RHMax, RHMin, RHAvg, T1Max, T1Min, T1Avg, DataNo})
            boxes[b].clear();
    }
    void setBox(Box b, const QString& text) override { boxes[b] = text; }
    QString box(Box b) const override {
        auto it = boxes.find(b);
        // A box never set reads as an empty string.
        return it == boxes.end() ? QString() : it->second;
    }
    int minutesIndex() const override { return minutes; }
    int secondsIndex() const override { return seconds; }
    void setRateLists(int m, int s) override {
        minutes = m;
        seconds = s;
    }
    void setClearEnabled(bool e) override { clearEnabled = e; }
};
