#include "files/TextFiles.h"

#include "core/NullValue.h"
#include "core/SafeFile.h"
#include "logger/ListTableModel.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QSaveFile>
#include <charconv>

namespace {
// Lines are gathered and written in blocks of about this many bytes; progress is reported and
// Cancel looked at once per block.
constexpr size_t BlockBytes = 1 << 16;

// Writes the buffer; on an error the file is cancelled.
core::Result<void> flush(QSaveFile& file, std::string& buffer) {
    auto written = SafeFile::writeAll(file, buffer.data(), static_cast<qint64>(buffer.size()));
    buffer.clear();
    if (!written) file.cancelWriting();
    return written;
}

// Writes lines first..last through a save file, a block at a time. appendLine(i, buffer)
// appends line i; false ends the file before that line. Progress gets the lines done after
// each block and once at the end; a failed write or a cancel leaves no file behind.
template <class AppendLine>
core::Result<TextOutcome> writeLines(const QString& fileName, int first, int last,
                                     size_t lineReserve, const AppendLine& appendLine,
                                     const ProgressFn& progress) {
    QSaveFile file(fileName);
    if (auto opened = SafeFile::openForWriting(file); !opened) return opened.error();
    std::string buffer;
    buffer.reserve(BlockBytes + lineReserve);
    qint64 done = 0;
    for (int i = first; i <= last; ++i) {
        if (!appendLine(i, buffer)) break;
        ++done;
        if (buffer.size() >= BlockBytes) {
            if (auto written = flush(file, buffer); !written) return written.error();
            if (progress && !progress(done)) {
                file.cancelWriting();
                return TextOutcome::Cancelled;
            }
        }
    }
    if (auto written = flush(file, buffer); !written) return written.error();
    if (progress && !progress(done)) {
        file.cancelWriting();
        return TextOutcome::Cancelled;
    }
    if (auto committed = SafeFile::commit(file); !committed) return committed.error();
    return TextOutcome::Done;
}
} // namespace

ChartPoints ChartPoints::fromCells(std::span<const double> x, std::span<const float> y,
                                   int points) {
    const size_t n = static_cast<size_t>(std::max(points, 0));
    auto ySubset = [&](size_t k) {
        return y.size() >= (k + 1) * n ? y.subspan(k * n, n) : std::span<const float>();
    };
    return {x.size() >= n ? x.first(n) : std::span<const double>(), ySubset(0), ySubset(1),
            ySubset(2)};
}

void PointColumns::append(const ChartPoints& p) {
    const int n = p.count();
    for (int i = 0; i < n; ++i) {
        if (p.x[size_t(i)] == 0) break; // the rest of a chart never written
        x.push_back(p.x[size_t(i)]);
        auto y = [&](std::span<const float> s) {
            return size_t(i) < s.size() ? s[size_t(i)] : chart::NullValue;
        };
        ppm.push_back(y(p.ppm));
        rh.push_back(y(p.rh));
        temperature.push_back(y(p.temperature));
    }
}

bool appendChartLine(std::string& out, const ChartPoints& points, int point,
                     const TextLines::LineWriter& writer) {
    const size_t p = static_cast<size_t>(point - 1);
    const double x = points.x[p];
    if (x == 0) return false; // the points not yet recorded
    const auto y = [&](std::span<const float> s) {
        return p < s.size() ? static_cast<double>(s[p]) : double(chart::NullValue);
    };
    writer.append(out, x, y(points.ppm), y(points.rh), y(points.temperature));
    return true;
}

core::Result<TextOutcome> writeChartText(const QString& fileName, const ChartPoints& points,
                                         const TextLines::Range& range,
                                         const TextLines::LineWriter& writer,
                                         const ProgressFn& progress) {
    const auto line = [&](int i, std::string& buffer) {
        return appendChartLine(buffer, points, i, writer);
    };
    return writeLines(fileName, std::max(range.first, 1), std::min(range.last, points.count()), 256,
                      line, progress);
}

core::Result<TextOutcome> writeListText(const QString& fileName, const QAbstractItemModel& grid,
                                        const TextLines::Range& range, char separator,
                                        const ProgressFn& progress) {
    const int columns = grid.columnCount();
    const auto line = [&](int row, std::string& buffer) {
        // Grid row r (after the header row) is model row r - 1.
        for (int c = 1; c < columns; ++c) {
            buffer += grid.data(grid.index(row - 1, c)).toString().toUtf8().toStdString();
            buffer.push_back(separator);
        }
        buffer += "\r\n";
        return true;
    };
    return writeLines(fileName, range.first, std::min(range.last, grid.rowCount()), 1024, line,
                      progress);
}

core::Result<TextOutcome> readListText(const QString& fileName, char separator, const RowSink& sink,
                                       const ProgressFn& progress) {
    QFile file(fileName);
    if (auto opened = SafeFile::openForReading(file); !opened) return opened.error();
    qint64 rows = 0;
    ListTextReader reader(separator, [&](std::span<const std::string_view> fields) {
        ++rows;
        sink(fields);
    });
    std::string chunk(1 << 18, '\0');
    for (;;) {
        const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (n <= 0) break;
        if (!reader.feed(std::string_view(chunk.data(), static_cast<size_t>(n)))) break;
        if (progress && !progress(rows)) return TextOutcome::Cancelled;
    }
    reader.finish();
    if (progress) progress(rows);
    return TextOutcome::Done;
}

RowSink listGridSink(ListTableModel& grid) {
    return [&grid, row = 0](std::span<const std::string_view> fields) mutable {
        ++row;
        char number[16];
        const auto r = std::to_chars(number, number + sizeof number, row);
        std::string_view cells[ListTextReader::MaxFields + 1];
        cells[0] = std::string_view(number, static_cast<size_t>(r.ptr - number));
        const size_t n = std::min<size_t>(fields.size(), ListTextReader::MaxFields);
        for (size_t i = 0; i < n; ++i)
            cells[i + 1] = fields[i];
        const std::span<const std::string_view> all(cells, n + 1);
        if (grid.gridRowCount() - 1 < row)
            grid.appendRowUtf8(all);
        else
            grid.setRowUtf8(row, all);
    };
}
