#pragma once
// The files the file subcommands read: a collection of data sets, a chart file or a text or
// CSV table, known by name or content, and their points as the program's charts hold them
// (what export writes), read without drawing a chart.
#include "files/TextFiles.h"
#include "logger/DataSetStore.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCommandLineOption;

namespace cli {

struct CommandParser;

enum class InputKind { Collection, GraphFile, Table };

// One input, open for reading from its start.
struct Input {
    QString name;      // as given; "-" is standard input
    QString shownName; // for messages: the name, or "standard input"
    InputKind kind = InputKind::Table;
    char separator = '\t'; // a table's
    std::unique_ptr<QIODevice> device;
};

// "-": standard input or output.
inline const QString StandardStream = QStringLiteral("-");

// By extension (any case): .732, .ghf, .txt / .csv. Null for anything else.
std::optional<InputKind> inputKind(const QString& fileName);
// By content: a chart file (its length field matches the file), a collection (it decodes into
// data sets), or a table (its first line holds a tab or a comma, which is then *separator).
std::optional<InputKind> contentKind(QIODevice& device, char* separator);

// Opens a regular file ("-": standard input, read to its end first); a named pipe, device or
// folder is refused, never waited on. The kind is the name's extension, else the content's.
// Null: *why tells why, and *exit is 1 (cannot be read) or 2 (none of the kinds).
std::optional<Input> openInput(const QString& name, QString* why, int* exit);
// The same for a command: a file that is none of the kinds is bad usage, one that cannot be
// read a failure; either is told.
std::optional<Input> openCommandInput(const CommandParser& p, const QString& name, int* exit);

// Reads and decodes a collection. Null: *why tells what went wrong.
std::optional<DataSetStore> readCollection(Input& input, QString* why);

// Points gathered from several charts, one after the other.
struct PointColumns {
    std::vector<double> x;
    std::vector<float> ppm, rh, temperature;
    // Up to the first point whose X is 0 (the rest of a chart never written).
    void append(const ChartPoints& p);
    ChartPoints points() const { return {x, ppm, rh, temperature}; }
};

// A table of date, time, ppm, %RH and temperature (or of ISO timestamp, ppm, %RH and
// temperature, as "export --iso" writes it), as "Output Tabular to graph" charts it: a row
// whose time does not parse has X 0 and empty values.
struct TableColumns : PointColumns {
    int rows = 0;
    double firstTime = 0, lastTime = 0;
    int pieces = 1; // read in one piece, or in two at once
};
// False: *why holds the message ("No data to graph !", a bad first/last date).
// A table of twoPiecesFrom bytes or more, in a file or a buffer, is read in two pieces at
// once, with the same result.
bool readTable(QIODevice& in, char separator, TableColumns* table, QString* why,
               size_t twoPiecesFrom = size_t(1) << 20);

// Data set k (from 0) of the store, as its chart holds it.
void appendDataSetPoints(PointColumns& columns, const DataSetStore& store, int k);
// A chart file or a table, as its chart holds it. False: *why tells what went wrong.
bool readPoints(Input& input, PointColumns* columns, QString* why);

// --set N: a data set number from 1. False: the command is over with *exit.
bool parseSet(const CommandParser& p, const QCommandLineOption& option, int* set, int* exit);
// The output, whole: a file put in place only when all of it is written, or stdout ("-").
int writeOutput(const QString& outName, const QByteArray& bytes);
// Makes the writer of an output's lines; a large output is made by two at once.
using LineWriterFactory = std::function<std::unique_ptr<TextLines::LineWriter>()>;
// The points' lines as the writers make them, after a header when there is a line at all, up
// to the first point whose X is 0; written a block at a time, in the same way as writeOutput.
int writeLinesOutput(const QString& outName, const std::string& header, const ChartPoints& points,
                     const LineWriterFactory& makeWriter);

} // namespace cli
