// list: the meters plugged in, for picking one with --serial.
#include "cli/CliSupport.h"
#include "cli/Subcommands.h"
#include "core/Notes.h"

#include "link/HidTransport.h"
#include "link/TransportFactory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

namespace cli {

// Parses and checks list's options, then prints the meters listMeters finds for the --meter
// choice, as tab-separated lines or one compact JSON array; each option problem goes out through
// p.usage.
int listCommand(const QStringList& args) {
    CommandParser p(QStringLiteral("list"), QStringLiteral("list [--format text|json] [--meter M]"),
                    QStringLiteral("Prints the meters plugged in, one a line: the serial string "
                                   "that --serial picks a meter by, and the device path. JSON: "
                                   "[{\"serial\",\"path\",\"accessible\"}], accessible telling "
                                   "whether this user may open the device."));
    p.parser.addOption(p.meter);
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("text (default) or json."),
                                    QStringLiteral("text|json"), QStringLiteral("text"));
    p.parser.addOption(format);
    // A parse failure returns the parser's own code.
    if (const core::Result<void> parsed = p.parse(args); !parsed) return parsed.code();
    if (!p.parser.positionalArguments().isEmpty())
        return p.usage(QStringLiteral("list takes no arguments"));
    const QString fmt = p.parser.value(format);
    if (fmt != QLatin1String("text") && fmt != QLatin1String("json"))
        return p.usage(QStringLiteral("--format is text or json"));
    const QString meter = p.parser.value(p.meter);
    // A bad meter name is reported as usage before any device is looked at.
    if (const QString problem = meterNameProblem(meter); !problem.isEmpty())
        return p.usage(problem);

    const core::Result<std::vector<MeterPort>> ports = listMeters(meter);
    // A failed listing is reported as bad usage too.
    if (!ports) return p.usage(ports.message());
    // Listing needs no access to the device; opening it does (the udev rule).
    auto accessible = [&](const MeterPort& port) {
        return meter != QLatin1String("usb") ||
               ::access(port.path.toLocal8Bit().constData(), R_OK | W_OK) == 0;
    };
    if (fmt == QLatin1String("json")) {
        QJsonArray meters;
        for (const MeterPort& port : *ports)
            meters.append(QJsonObject{{QStringLiteral("serial"), port.serial},
                                      {QStringLiteral("path"), port.path},
                                      {QStringLiteral("accessible"), accessible(port)}});
        out(QString::fromUtf8(QJsonDocument(meters).toJson(QJsonDocument::Compact)));
        return ExitOk;
    }
    // Text output records whether any listed device is refused, so the warning is given once,
    // after all the lines.
    bool denied = false;
    for (const MeterPort& port : *ports) {
        out(port.serial + QLatin1Char('\t') + port.path);
        denied = denied || !accessible(port);
    }
    // An empty list prints nothing on stdout, only this note.
    if (ports->empty()) notes::info(QStringLiteral("no meter is plugged in"));
    if (denied)
        notes::warning(QStringLiteral("this user may not open some of these devices; install the "
                                      "udev rule %1 and plug the meter in again")
                           .arg(QLatin1String(MeterUdevRule)));
    return ExitOk;
}

} // namespace cli
