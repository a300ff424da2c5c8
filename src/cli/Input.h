#pragma once
// One input of the file subcommands, open for reading from its start: what a file, standard
// input, an archive range or a room gives the commands that read it.
#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

namespace cli {

enum class InputKind { Collection, GraphFile, Table };

struct Input {
    QString name;      // as given; "-" is standard input
    QString shownName; // for messages: the name, or "standard input"
    InputKind kind = InputKind::Table;
    char separator = '\t'; // a table's
    std::unique_ptr<QIODevice> device;
    // What an archive range or a room knows of its readings and its table cannot say: the
    // meters they are of, and whether the temperatures are in degrees F (unset: not known).
    QString meterSerials;
    std::optional<bool> fahrenheit;
};

} // namespace cli
