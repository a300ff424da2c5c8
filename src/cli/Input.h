#pragma once
// One input of the file subcommands, open for reading from its start: what a file, standard
// input, an archive range or a room gives the commands that read it.
#include <QIODevice>
#include <QString>
#include <memory>

namespace cli {

enum class InputKind { Collection, GraphFile, Table };

struct Input {
    QString name;      // as given; "-" is standard input
    QString shownName; // for messages: the name, or "standard input"
    InputKind kind = InputKind::Table;
    char separator = '\t'; // a table's
    std::unique_ptr<QIODevice> device;
};

} // namespace cli
