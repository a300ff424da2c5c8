// plot: a file's chart drawn as its graph window draws it, into a picture.
#include "cli/CliSupport.h"
#include "cli/gui/ChartSources.h"
#include "cli/gui/GuiCommands.h"
#include "cli/gui/Pictures.h"

#include "ui/graph/chart/Chart.h"

#include <QRegularExpression>
#include <qcustomplot.h>

namespace cli {

// Checks every option before the file is opened, then charts the input on a chart sized to the
// picture, draws it and writes the bytes; a usage fault returns through p.usage, a failure to
// open, chart or draw returns ExitFailure.
int plotCommand(const QStringList& args) {
    CommandParser p(
        QStringLiteral("plot"),
        QStringLiteral("plot FILE.732|FILE.ghf|FILE.txt|FILE.csv|- [--set N] "
                       "-o OUT.png|OUT.pdf|OUT.svg|- [--format png|pdf|svg] [--size WxH]"),
        QStringLiteral("Draws the program's chart of a file (the same chart, colours and axes "
                       "as its graph windows) into a picture. A file is known by its extension, "
                       "or else by its content; - is standard input, and -o - standard "
                       "output."));
    p.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to chart."));
    const QCommandLineOption set(
        QStringLiteral("set"), QStringLiteral("Data set N of a collection file (1 when not told)."),
        QStringLiteral("N"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The picture: .png, .pdf or .svg; - for "
                                                   "standard output."),
                                    QStringLiteral("OUT"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("png, pdf or svg: the picture's format for "
                                                   "standard output (png when not told)."),
                                    QStringLiteral("png|pdf|svg"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("Picture size in pixels (PDF: points); "
                                                 "1024x600 when not told."),
                                  QStringLiteral("WxH"));
    p.parser.addOptions({set, output, format, size});
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();

    const QStringList files = p.parser.positionalArguments();
    if (files.size() != 1) return p.usage(QStringLiteral("one file to chart, please"));
    if (!p.parser.isSet(output))
        return p.usage(QStringLiteral("-o OUT.png|OUT.pdf|OUT.svg|- is missing"));
    const QString outName = p.parser.value(output);
    std::optional<PictureFormat> picture;
    // With --format, the word must name a format and agree with a named output; without it,
    // standard output means PNG and a file is known by its extension, so "-o out.jpg" ends at the
    // check below.
    if (p.parser.isSet(format)) {
        picture = pictureFormat(p.parser.value(format));
        // pictureFormat takes a file name's extension too, so "--format a.png" would pass as png;
        // the dot test keeps --format to the bare word.
        if (!picture || p.parser.value(format).contains(QLatin1Char('.')))
            return p.usage(QStringLiteral("--format is png, pdf or svg"));
        // A named output must carry the format's own extension: "-o chart.svg --format pdf" gives
        // Svg against Pdf and is refused.
        if (outName != StandardStream && pictureFormat(outName) != picture)
            return p.usage(QStringLiteral("--format %1 is not what %2 is")
                               .arg(p.parser.value(format), outName));
    } else {
        picture = outName == StandardStream ? PictureFormat::Png : pictureFormat(outName);
    }
    if (!picture)
        return p.usage(QStringLiteral("%1: the picture is a .png, .pdf or .svg file").arg(outName));
    int width = 1024, height = 600;
    if (p.parser.isSet(size)) {
        // At most five digits each keeps toInt far from overflow; "1024x600" gives 1024 and 600.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"))
                .match(p.parser.value(size));
        // A value that does not match gives 0 for both, which fails the lower bound below, so
        // malformed text and numbers out of range share one message: "99999x100" is refused for
        // its width, "800*600" for not matching.
        width = m.hasMatch() ? m.captured(1).toInt() : 0;
        height = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (width < 16 || height < 16 || width > 20000 || height > 20000)
            return p.usage(QStringLiteral("--size is WxH, each from 16 to 20000"));
    }
    // A bad --set is reported before the file is opened or read.
    const core::Result<int> setNumber = parseSet(p, set, 1);
    if (!setNumber) return p.fail(setNumber.error());

    core::Result<Input> input = openInput(files[0]);
    if (!input) return p.fail(input.error());
    // The input's kind is known only once it is opened ("-" is known by its content), so --set is
    // checked against it here rather than with the other options.
    if (input->kind != InputKind::Collection && p.parser.isSet(set))
        return p.usage(QStringLiteral("--set is for collection files"));

    chart::Chart chart;
    // The chart takes the picture's size before it is filled, the same width and height
    // drawPicture is given below.
    chart.resize(width, height);
    if (const core::Result<void> charted = chartFile(chart, *input, *setNumber); !charted) {
        error(charted.message());
        return ExitFailure;
    }
    // drawPicture gives empty bytes for any failure, so emptiness is the only failure test.
    const QByteArray bytes = drawPicture(*chart.plot(), *picture, width, height);
    if (bytes.isEmpty()) {
        error(QStringLiteral("%1: the picture could not be drawn").arg(outName));
        return ExitFailure;
    }
    // writeOutput takes "-" as standard output, as the help says.
    return writeOutput(outName, bytes);
}

} // namespace cli
