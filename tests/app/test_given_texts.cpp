// The program's own texts, each written out here letter for letter as the program must show
// it (typos and odd spacing included), beside the text the running program actually shows.
#include "TestMain.h"
#include "core/TextLines.h"
#include "link/NoMeter.h"
#include "link/Transport.h"
#include "ui/app/Uabout.h"
#include "ui/files/FileCommands.h"
#include "ui/files/Uopensave.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/Usetupscale.h"
#include "ui/logger/DataLogger.h"
#include "ui/realtime/RealTimeRecorder.h"
#include "ui/realtime/Usetuprealtime.h"
#include "ui/shell/Uscope.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Every caption a window shows: its title, labels, buttons, check boxes and group titles.
QStringList shownTexts(const QWidget& w) {
    // The window title comes first, then the labels, every kind of button and the group titles;
    // findChildren searches nested children too, and within each kind keeps its own order.
    QStringList texts{w.windowTitle()};
    for (const QLabel* l : w.findChildren<QLabel*>())
        texts << l->text();
    for (const QAbstractButton* b : w.findChildren<QAbstractButton*>())
        texts << b->text();
    for (const QGroupBox* g : w.findChildren<QGroupBox*>())
        texts << g->title();
    return texts;
}

// Separators read as "-" so the layout of the menu is compared along with its texts.
QStringList menuItems(const QMenu* menu) {
    QStringList items;
    for (const QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return items;
}
} // namespace

TEST(GivenTexts, AsTheProgramShowsThem) {
    NoMeter meter;
    TestMain t(meter, true);
    TfrmMain& m = *t.main;
    AppState& st = m.state();
    ScriptedDialogs& dialogs = t.dialogs;
    // The data folder is the test's temporary folder with a trailing slash.
    st.dataFolder = t.dir.path() + QLatin1Char('/');

    // Texts seen while the program runs: window texts and the texts of messages asked.
    QStringList aboutTexts, scopeTexts, setupTexts, scaleTexts, saveChoice, openChoice;
    QStringList messages;
    // Each message asked is kept in messages as well as returned.
    auto lastMessage = [&] {
        messages << dialogs.lastMessage();
        return dialogs.lastMessage();
    };

    {
        // These windows are made and read inside a block, so they are gone before the main
        // window's flow goes on.
        TfrmAbout about;
        aboutTexts = shownTexts(about);
        TfrmScope scope;
        scopeTexts = shownTexts(scope);
        TfrmOpenSave choice;
        saveChoice = shownTexts(choice);
    }
    // The open dialog is read when it shows and cancelled, so Open does nothing more.
    dialogs.dialogAnswers.push_back([&](QDialog& d) {
        openChoice = shownTexts(d);
        return int(TfrmOpenSave::ResultCancel);
    });
    m.fileCommands().Open1Click();

    // The real-time window's messages: Clear, Run over samples, a rate change over samples.
    TfrmGraph* realTime = st.RealTimeGraph;
    ASSERT_NE(realTime, nullptr);
    // Clear asks about saving; No lets it clear without a save.
    dialogs.messageAnswers.push_back(QMessageBox::No);
    realTime->tbntClr->click();
    const QString clearQuestion = lastMessage();
    st.connected = true;
    // With a connection and one sample, Run first asks about the data already there; Cancel ends
    // it there.
    st.SampleCount = 1;
    dialogs.messageAnswers.push_back(QMessageBox::Cancel);
    m.realTime().btnRunClick();
    const QString runQuestion = lastMessage();
    dialogs.messageAnswers.push_back(QMessageBox::Cancel);
    // The rate box moves to the next entry and the rate change handler is called directly, so its
    // question is asked over the one sample.
    realTime->ComboBox2->setCurrentIndex(realTime->ComboBox2->currentIndex() + 1);
    m.realTime().ComboBox1Change();
    const QString rateQuestion = lastMessage();
    // With no samples, Run goes straight to the setup dialog, which is read and rejected.
    st.SampleCount = 0;
    dialogs.dialogAnswers.push_back([&](QDialog& d) {
        setupTexts = shownTexts(d);
        return int(QDialog::Rejected);
    });
    m.realTime().btnRunClick();
    // Disconnected again, so loading later meets the no-connection message.
    st.connected = false;

    // The scale dialog of the graph window.
    dialogs.dialogAnswers.push_back([&](QDialog& d) {
        scaleTexts = shownTexts(d);
        return int(QDialog::Rejected);
    });
    // The scale dialog is read the same way and rejected.
    realTime->btnChangeScaleClick();

    // The data logger window's close question; loading without a meter.
    auto* logger = new TfrmGraph(m.context(), m);
    logger->setWindowTitle(TfrmGraph::DataLoggerCaption);
    st.DataLoggerGraph = logger;
    QMdiSubWindow* loggerFrame = m.addChild(logger);
    st.DataLoggerUnsaved = true;
    // Cancel answers the logger's close question.
    dialogs.messageAnswers.push_back(QMessageBox::Cancel);
    loggerFrame->close();
    const QString loggerQuestion = lastMessage();
    // Loading without a connection gives the message read next.
    m.dataLogger().LoadData1Click();
    const QString noConnection = lastMessage();

    // A place in the program, what it shows there and the text it must show.
    struct Row {
        const char* where;
        QStringList shown;
        QStringList given;
    };
    // Rows built with filter or mid compare only the texts they pick out, so other captions on the
    // same window don't fail a row; the open choice expects the file list for whichever decimal
    // separator commaDecimal reports.
    const Row rows[] = {
        {"main window caption", {m.windowTitle()}, {"Q7320"}},
        {"menu bar",
         menuItems(m.menuBar()->actions().first()->menu()) /* File */,
         // The given items in their order; "Air &Quality Report..." and "&Ventilation..." are
         // our own additions.
         {"&Open", "&Save", "-", "&Print", "&Printer Setup", "Air &Quality Report...",
          "&Ventilation...", "-", "E&xit"}},
        {"menus",
         [&] {
             // The top-level menu titles, in their order on the menu bar.
             QStringList l;
             for (QAction* a : m.menuBar()->actions())
                 l << a->text();
             return l;
         }(),
         {"&File", "Real Time", "&Data Logger", "&View", "&Window", "&Help"}},
        {"Real Time menu", menuItems(m.menuRealTime), {"Run", "Stop"}},
        {"Data Logger menu", menuItems(m.menuDataLogger), {"&Load ", "&Setup"}},
        // The given items first; the separators, "CO2 &Alerts...", "&History..." and "&Archive
        // Readings" are our own addition.
        {"View menu",
         menuItems(m.menuView),
         {"&Control Panel", "Real Time &Graph", "-", "CO2 &Alerts...", "-", "&History...",
          "&Archive Readings"}},
        {"Window menu", menuItems(m.menuWindow).mid(0, 2), {"&Tile", "&Cascade"}},
        {"Help menu", menuItems(m.menuHelp), {"&Contents", "-", "&About"}},
        {"tool button hints",
         {m.SpeedButton1->toolTip(), m.SpeedButton2->toolTip(), m.btnPrint->toolTip(),
          m.btnDataLogger->toolTip(), m.btnOutputToGraph->toolTip(), m.btnRun->toolTip(),
          m.btnStop->toolTip(), m.SpeedButton8->toolTip()},
         {"Open File", "Save to file", "Print", "Data Logger", "Output Tabular to graph",
          "Start Graphing Real Time Data", "Stop Graphing Real Time Data", "Help"}},
        {"status at start", {m.statusText(1)}, {"Off Connection"}},
        {"about box", aboutTexts.filter("Software"), {"CARBON DIOXIDE METER Software"}},
        {"about box version", {aboutTexts.filter("Version:").value(0).left(8)}, {"Version:"}},
        {"range and progress window",
         scopeTexts.filter(QRegularExpression("^(Print|bytes|total)")),
         {"Print Range", "bytes received", "total bytes"}},
        {"range buttons", scopeTexts.filter("&"), {"&from", "&to", "&All", "&Select"}},
        {"save choice",
         saveChoice.mid(1, 2),
         {"Save all data sets to a data set collection file(*.732)",
          "Save single selected  data set to a  file"}},
        {"open choice", openChoice.mid(0, 1), {"Open File"}},
        {"open choice buttons",
         openChoice.filter("Open "),
         {"Open File", "Open a data set collection file(*.732)",
          FileCommands::commaDecimal() ? "Open single data flle(*.TXT,*.GHF)"
                                       : "Open single data file(*.TXT,*.CSV,*.GHF)"}},
        {"chart filter, decimal point",
         {TextLines::chartFilter(false)},
         {"Graph file(*.ghf,only for Q7320)|*.GHF|TXT file(*.txt,data seperated by tab)|*.TXT|"
          "EXCEL file format(*.CSV,seperated by comma)|*.CSV"}},
        {"chart filter, decimal comma",
         {TextLines::chartFilter(true)},
         {"Graph file(*.ghf,only for Q7320)|*.GHF|TXT file(*.txt,data seperated by tab)|*.TXT"}},
        {"collection filters",
         {TextLines::collectionSaveFilter(), TextLines::collectionOpenFilter()},
         {"Data Set Collection file(*.732,only for Q7320)|*.732",
          "Data Sets Collection (*.732)|*.732"}},
        {"graph window captions",
         {realTime->windowTitle(), logger->windowTitle()},
         {"Real-Time Graph", "DataLogger"}},
        {"graph window buttons",
         {realTime->tbntClr->text(), realTime->UndoZoom->text(), realTime->chkSplit->text(),
          realTime->Button1->text(), realTime->btnChangeScale->text(), realTime->Button3->text(),
          realTime->Button2->text()},
         {"Clear", "Undo Zoom", "Split", "Graph Option", "Y Axis", "Font",
          "Show MAX/MIN on Graph"}},
        {"graph window hints",
         {realTime->ToolButton1->toolTip(), realTime->ToolButton2->toolTip(),
          realTime->ToolButton4->toolTip(), realTime->ToolButton5->toolTip(),
          realTime->ToolButton9->toolTip(), realTime->ToolButton15->toolTip(),
          realTime->Button1->toolTip(), realTime->btnChangeScale->toolTip()},
         {"Toggle Graph Statistic", "Toggle Line Cursor Statistic", "Normal Cursor",
          "Draw A Cross On Graph", "Text", "Set Annotation Color", "Graph Customization",
          "set the maximum and minimum extent of the left y axis."}},
        {"real-time setup dialog", setupTexts.mid(0, 1), {"Real-Time Setup"}},
        {"real-time setup labels",
         setupTexts.mid(1).filter(
             QRegularExpression("^(Real|\\(Adjust|mm:ss|Recording|HH:MM|Start|Cancel)")),
         {"Real-Time data no to be recorded", "(Adjust the number to meet your need)",
          "Real -Time Sampling Rate", "mm:ss", "Recording Period", "HH:MM:SS", "Start", "Cancel"}},
        {"scale dialog", scaleTexts.mid(0, 1), {"Y Axis Maximum And Minimum Scale Setup"}},
        {"scale dialog texts",
         scaleTexts.filter(QRegularExpression("^(Save|ppm|RH|MIN|MAX)")),
         {"MIN", "MAX", "MIN", "MAX", "Save this setting ", "ppm", "RH /Temp."}},
        {"Clear's question", {clearQuestion}, {"Save Real-Time Graph ?"}},
        {"Run over samples",
         {runQuestion},
         {"There are datas in Real_Time graph ,it have to reset the graph.\n"
          "Do you want to save the Real-Time graph ?"}},
        {"rate change over samples",
         {rateQuestion},
         {"Sampling Rate is being changed and it is recording Real-Time data or there are data "
          "in Real_Time graph.If you want to make new sampling rate effective,it have to reset "
          "the graph.\nDo you want to save the Real-Time graph ?"}},
        {"data logger window closing", {loggerQuestion}, {"Save DataLogger Data ?"}},
        {"loading without a meter", {noConnection}, {"There is no connection with meter !"}},
    };
    // One text a line, so a difference reads as text.
    for (const Row& r : rows)
        EXPECT_EQ(r.shown.join('\n').toStdString(), r.given.join('\n').toStdString()) << r.where;
}
