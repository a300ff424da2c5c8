#pragma once
// The files the file subcommands read: a collection of data sets, a chart file or a text or
// CSV table (read by files/TableReader), known by name or content, and their points as the
// program's charts hold them (what export writes), read without drawing a chart.
#include "cli/Input.h"
#include "core/Result.h"
#include "files/TableReader.h"
#include "files/TextFiles.h"
#include "logger/DataSetStore.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCommandLineOption;

namespace cli {

struct CommandParser;

// "-": standard input or output.
inline const QString StandardStream = QStringLiteral("-");

// By extension (any case): .732, .ghf, .txt / .csv. Null for anything else.
std::optional<InputKind> inputKind(const QString& fileName);
// By content: a chart file (its length field matches the file), a collection (it decodes into
// data sets), or a table (its first line holds a tab or a comma, which is then *separator).
std::optional<InputKind> contentKind(QIODevice& device, char* separator);

// Opens a regular file ("-": standard input); a named pipe, device or folder is refused, never
// waited on. The kind is the name's extension, else the content's. Standard input is read
// only as far as its kind asks: a collection and a chart file are read whole, but never
// beyond the most bytes their formats allow; a table is read as it comes, as long as it is.
// The error's code is the exit status: 1 (cannot be read) or 2 (none of the kinds).
core::Result<Input> openInput(const QString& name);

// Reads and decodes a collection; the error tells what went wrong.
core::Result<DataSetStore> readCollection(Input& input);

// The data sets a command takes from a collection, counted from 0 and in order: set N
// (counted from 1), or every one with `all`. An error ("F holds 5 data sets, not 9") when the
// collection holds no set N, or none at all.
core::Result<std::vector<int>> chosenDataSets(const DataSetStore& store, const QString& shownName,
                                              int setNumber, bool all);

// A collection read and the data sets chosen from it, as the commands that take --set and
// --all do it.
struct ChosenDataSets {
    DataSetStore store;
    std::vector<int> sets; // from 0, in order
};
// Reads the collection and chooses its data sets. The error, from reading or choosing, is
// what the command tells; its code is the exit status 1.
core::Result<ChosenDataSets> readChosenDataSets(Input& input, int setNumber, bool all);

// Says on stderr (also when quiet) how many rows of the table were left out for a time that
// does not parse, when any were.
void tellLeftOutRows(const QString& shownName, const TableReader::TableSummary& summary);

// Data set k (from 0) of the store, as its chart holds it.
void appendDataSetPoints(PointColumns& columns, const DataSetStore& store, int k);
// A chart file, as its chart holds it, added to the columns. The error tells what went wrong.
core::Result<void> readChartPoints(Input& input, PointColumns& columns);

// Makes an input that can be read again from its start (standard input goes to a temporary
// file of its owner's first). The error tells why.
core::Result<void> makeRereadable(Input& input);

// --set N: a data set number from 1, or `unset` when the option is not given. The error is
// bad usage (code ExitUsage), for CommandParser::fail.
core::Result<int> parseSet(const CommandParser& p, const QCommandLineOption& option, int unset);
// -o OUT and --format A|B: ext is ".A" or ".B", from --format or else OUT's extension (".A"
// for standard output). notAKind tells, with OUT for %1, that the extension is neither. The
// error is bad usage (code ExitUsage), for CommandParser::fail.
struct OutputKind {
    QString name; // OUT as given ("-": standard output)
    QString ext;
};
core::Result<OutputKind> parseOutputKind(const CommandParser& p, const QCommandLineOption& output,
                                         const QCommandLineOption& format, const QStringList& kinds,
                                         const QString& notAKind);
// The output, whole: a file put in place only when all of it is written, or stdout ("-").
int writeOutput(const QString& outName, const QByteArray& bytes);
// Makes the writer of an output's lines; a large output is made by several at once.
using LineWriterFactory = std::function<std::unique_ptr<TextLines::LineWriter>()>;
// The points' lines as the writers make them, after a header when there is a line at all, up
// to the first point whose X is 0; written a block at a time, in the same way as writeOutput.
int writeLinesOutput(const QString& outName, const std::string& header, const ChartPoints& points,
                     const LineWriterFactory& makeWriter);
// The same for the rows of a table, read as they are written: any length in bounded memory.
// A table that turns out bad leaves no output file (standard output has had its lines).
int writeTableLinesOutput(const QString& outName, const std::string& header, Input& input,
                          const LineWriterFactory& makeWriter);

} // namespace cli
