// A table is read in pieces, several at once: whatever its lines and wherever the cuts fall,
// the rows, their values and the messages are those of the table read in one piece.
#include "TableRead.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
TableRead readFile(const QString& path, char separator, size_t pieceBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return TableRead();
    return tableRead(TableReader::readTable(file, separator, pieceBytes));
}

void expectSame(const TableRead& two, const TableRead& one, const std::string& what) {
    ASSERT_EQ(two.ok, one.ok) << what;
    EXPECT_EQ(two.why, one.why) << what;
    if (!one.ok) return;
    EXPECT_EQ(two.table.rows, one.table.rows) << what;
    EXPECT_EQ(two.table.firstTime, one.table.firstTime) << what;
    EXPECT_EQ(two.table.lastTime, one.table.lastTime) << what;
    EXPECT_EQ(two.table.x, one.table.x) << what;
    EXPECT_EQ(two.table.ppm, one.table.ppm) << what;
    EXPECT_EQ(two.table.rh, one.table.rh) << what;
    EXPECT_EQ(two.table.temperature, one.table.temperature) << what;
}

std::string row(int i, const char* end = "\r\n") {
    return "2026-03-" + std::to_string(10 + i / 20) + "T09:" + std::to_string(10 + i % 50) +
           ":00," + std::to_string(400 + i) + ".5," + std::to_string(40 + i % 30) + ".0," +
           std::to_string(i % 7 == 0 ? -21 : 20) + ".1" + end;
}

QByteArray utf16le(const std::string& text) {
    const QString s = QString::fromStdString(text);
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return out;
}
} // namespace

TEST(TablePieces, EveryTableReadsAsInOnePiece) {
    // Forty lines of each kind of table, with the special line among them; every length from
    // one line up, read a line a piece and a few lines a piece, moves the cuts through every
    // line.
    const std::string overlong = "2026-03-10T09:00:00," + std::string(900, '7') + ",1.0,2.0\r\n";
    const std::vector<std::pair<const char*, std::vector<std::string>>> tables = {
        {"plain", {}},
        {"a line without the separator", {"the end of the table\r\n"}},
        {"a time that does not parse", {"2026-03-10T25:00:00,400.0,50.0,20.0\r\n"}},
        {"an empty line", {"\r\n"}},
        {"an overlong line", {overlong}},
        {"Latin-1 text",
         {"2026-03-10T09:00:00,4\xB0"
          "0,50.0,20.0\r\n"}},
        {"out of range texts", {"2026-03-10T09:00:00, OL, -OL,----\r\n"}},
        {"bare line ends", {"2026-03-10T09:00:00,1.0,2.0,3.0\n", "\n"}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int cut = 0;
    for (const auto& [name, special] : tables) {
        for (const size_t at : {size_t(0), size_t(7), size_t(19), size_t(33)}) {
            std::vector<std::string> lines;
            for (int i = 0; i < 40; ++i)
                lines.push_back(row(i));
            lines.insert(lines.begin() + ptrdiff_t(at), special.begin(), special.end());
            std::string text;
            for (size_t n = 0; n < lines.size(); ++n) {
                text += lines[n];
                const std::string what = std::string(name) + " at line " + std::to_string(at) +
                                         ", " + std::to_string(n + 1) + " lines";
                const QByteArray bytes = QByteArray::fromStdString(text);
                const TableRead one = readTableBytes(bytes, ',', size_t(-1));
                EXPECT_LE(one.table.pieces, 2) << what; // the first line is read apart
                for (const size_t pieceBytes : {size_t(0), size_t(100)}) {
                    const TableRead pieces = readTableBytes(bytes, ',', pieceBytes);
                    expectSame(pieces, one, what + ", pieces of " + std::to_string(pieceBytes));
                    cut += pieces.table.pieces > 2;
                }
                // The last line without its line end.
                const QByteArray noEnd = bytes.left(bytes.size() - 2);
                expectSame(readTableBytes(noEnd, ',', 0), readTableBytes(noEnd, ',', size_t(-1)),
                           what + ", no last line end");
            }
            // From a file as well.
            const QString path = dir.filePath(QStringLiteral("t.csv"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.data(), qint64(text.size()));
            f.close();
            const TableRead fromFile = readFile(path, ',', 0);
            if (at > 0) { // a first line that ends the table or the chart leaves no cut
                EXPECT_GT(fromFile.table.pieces, 2) << name;
            }
            expectSame(fromFile, readFile(path, ',', size_t(-1)), std::string(name) + " file");
        }
    }
    EXPECT_GT(cut, 1000); // the cuts were made, not only tried
}

TEST(TablePieces, TablesThatTellTheirEncodingFirst) {
    // Tables whose start decides how every line reads: a byte order mark, UTF-16, a first
    // line of ISO times or of a date and a time, a first time that does not parse.
    std::string iso, plain;
    for (int i = 0; i < 30; ++i) {
        iso += row(i);
        plain += "10 Mar 2026\t09:" + std::to_string(10 + i) + ":00\t" + std::to_string(400 + i) +
                 ".0\t50.0\t20.0\r\n";
    }
    const std::vector<std::tuple<const char*, QByteArray, char>> cases = {
        {"UTF-8 byte order mark", "\xEF\xBB\xBF" + QByteArray::fromStdString(iso), ','},
        {"UTF-16 with its mark", utf16le(iso), ','},
        {"UTF-16 without a mark", utf16le(iso).mid(2), ','},
        {"date and time", QByteArray::fromStdString(plain), '\t'},
        {"a first time that does not parse",
         "not a time,1.0,2.0,3.0\r\n" + QByteArray::fromStdString(iso), ','},
        {"a first line without the separator", "title\r\n" + QByteArray::fromStdString(iso), ','},
        {"nothing", QByteArray(), ','},
        {"a line end alone", "\n", ','},
        {"three bytes", "a,b", ','},
    };
    for (const auto& [name, bytes, separator] : cases) {
        const TableRead one = readTableBytes(bytes, separator, size_t(-1));
        const TableRead two = readTableBytes(bytes, separator, 0);
        expectSame(two, one, name);
        if (std::string(name) == "date and time") {
            EXPECT_TRUE(one.ok) << one.why.toStdString();
            EXPECT_EQ(two.table.pieces, 30);
        }
        if (std::string(name).starts_with("UTF-16")) {
            EXPECT_TRUE(one.ok) << name << ": " << one.why.toStdString();
            EXPECT_EQ(two.table.pieces, 1) << name;
        }
    }
}
