#pragma once
// A main window connected to a virtual meter: the meter runs on a test clock of its own, the
// data folder lies in the window's temporary folder, and the first poll has found the meter.
#include "TestMain.h"
#include "link/virtual/VirtualMeter.h"
#include "ui/shell/AppState.h"

#include <gtest/gtest.h>

struct ConnectedMain : testing::Test {
    TestClock meterClock;
    VirtualMeter meter{meterClock};
    TestMain t{meter};

    void SetUp() override {
        state().dataFolder = t.dir.path() + QStringLiteral("/data/");
        t.tick();
        ASSERT_TRUE(state().connected);
    }
    AppState& state() { return t.main->state(); }
};
