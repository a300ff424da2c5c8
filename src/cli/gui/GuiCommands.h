#pragma once
// The command line's part that needs the GUI library: the drawing commands and the files the
// window opens at its start.
#include "cli/CommandLine.h"

class FileCommands;

namespace cli {

int plotCommand(const QStringList& args);
int reportCommand(const QStringList& args);

// The handed-in commands, for run(): the drawing ones on an offscreen GUI application.
const DrawingCommands& drawingCommands();

// Opens the window's files as File > Open opens what is chosen in its dialogs.
void openFiles(FileCommands& commands, const std::vector<WindowStart::File>& files);

} // namespace cli
