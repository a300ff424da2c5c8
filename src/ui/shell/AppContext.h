#pragma once
// What every controller and child window is built with, besides the shell: the program-wide
// state and the services below the windows. The main window owns it and everything in it.
class ChartFiles;
class Clock;
class DialogService;
class Exchange;
class Settings;
struct AppState;

struct AppContext {
    AppState& state;
    Exchange& exchange;
    Clock& clock;
    DialogService& dialogs;
    Settings& settings;
    // Set once the file commands exist, before any child window is made.
    ChartFiles* chartFiles = nullptr;

    ChartFiles& files() const { return *chartFiles; }
};
