#pragma once
// What the controllers and child windows may ask of the main window, and nothing more: its
// child windows, its status texts, the enabling of its commands and the check marks of its
// View items, and the poll timer. The main window implements it; the subsystems see only this.
#include <QString>

class QMdiArea;
class QMdiSubWindow;
class QPixmap;
class QTimer;
class QWidget;

class Shell {
  public:
    // Status bar: panel 0 (messages) and panel 1 (connection state); panel 2 tells that the
    // real-time recording's recovery journal cannot be written, and is hidden otherwise.
    static constexpr int JournalPanel = 2;
    // Panel 3 tells where readings are archived and what became of an import; hidden while empty.
    static constexpr int ArchivePanel = 3;

    // Commands whose menu item and tool button are enabled together.
    enum class Command { Run, Stop, DataLogger };
    // The View menu's check marks.
    enum class View { ControlPanel, RealTimeGraph };

    // The window dialogs and progress windows belong to.
    virtual QWidget* shellWidget() = 0;
    // The child area, to look through or follow the child windows.
    virtual QMdiArea* mdiArea() const = 0;
    // Shows a child window inside the child area; returns its frame.
    virtual QMdiSubWindow* addChild(QWidget* child) = 0;
    // The active child's widget, or null.
    virtual QWidget* activeChild() const = 0;

    virtual void setStatusText(int panel, const QString& text) = 0;
    virtual QString statusText(int panel) const = 0;

    virtual void setCommandEnabled(Command command, bool enabled) = 0;
    virtual void setViewChecked(View view, bool checked) = 0;

    // The poll tick's timer.
    virtual QTimer& pollTimer() = 0;
    // Digit glyphs LCD0..LCD24 (30 x 52); an empty picture for any other index.
    virtual const QPixmap& digitBitmap(int index) const = 0;

  protected:
    ~Shell() = default;
};
