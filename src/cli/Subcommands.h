#pragma once
// The meter and file subcommands (no GUI). Each takes its arguments from its own name on and
// returns the exit code.
#include <QStringList>

namespace cli {
int infoCommand(const QStringList& args);
int liveCommand(const QStringList& args);
int downloadCommand(const QStringList& args);
int setupCommand(const QStringList& args);
int setsCommand(const QStringList& args);
int exportCommand(const QStringList& args);
int listCommand(const QStringList& args);
int ventilationCommand(const QStringList& args);
int archiveCommand(const QStringList& args);
int roomsCommand(const QStringList& args);
// The monitoring service, in q7320-serve (the service library, no GUI).
int serveCommand(const QStringList& args);
} // namespace cli
