/*
 * Builds the transport that a --meter value names, wraps it in a recorder when a record file is
 * given, and answers questions about a built transport. Names are checked first by
 * meterNameProblem, so the later branches can treat any name that is not "usb" or virtual as
 * "replay:FILE". A recorder made here owns the transport it records, so callers hold a single
 * object. finishRecording, transportEnded and transportProblem look through that recorder with
 * dynamic_cast to reach the transport underneath.
 */
#include "link/TransportFactory.h"

#include "link/HidTransport.h"
#include "link/RecordingTransport.h"
#include "link/virtual/VirtualMeter.h"

#include <QStringList>

namespace {
// A recorder that owns the transport it records.
class OwningRecorder : public RecordingTransport {
  public:
    // The base class is given a reference to *inner, and the member then takes ownership, so the
    // recorded transport lives exactly as long as the recorder.
    OwningRecorder(std::unique_ptr<Transport> inner, const QString& path, RecordSaving saving)
        : RecordingTransport(*inner, path, saving), m_inner(std::move(inner)) {}

  private:
    std::unique_ptr<Transport> m_inner;
};
} // namespace

namespace {
// How many virtual meters "virtual" or "virtual:N" stands for; 0 for anything else.
int virtualCount(const QString& meter) {
    if (meter == QLatin1String("virtual")) return 1;
    if (!meter.startsWith(QLatin1String("virtual:"))) return 0;
    bool ok = false;
    // mid(8) drops the eight characters of "virtual:". "virtual:3" gives 3, while "virtual:0",
    // "virtual:x" and any N above MaxVirtualMeters all give 0.
    const int n = meter.mid(8).toInt(&ok);
    return ok && n >= 1 && n <= MaxVirtualMeters ? n : 0;
}

// Virtual meter `index` of several: its own serial, and readings a quarter of their slow swing
// apart from its neighbours'.
std::unique_ptr<VirtualMeter> makeVirtualMeter(int index, Clock& clock) {
    auto m = std::make_unique<VirtualMeter>(clock);
    m->setSerialNumber(virtualMeterSerial(index).toStdString());
    // Each meter's phase is offset by 450000 per index: the first gets 0, the third 900000.
    m->setDriftPhase(uint32_t(index - 1) * 450'000u);
    const QString plugs = qEnvironmentVariable("Q7320_VIRTUAL_UNPLUGGED");
    // The meter follows a file named after its own serial inside the folder that the environment
    // variable names; with the variable empty or unset, the meter never looks for one.
    if (!plugs.isEmpty()) m->followPlugFile(plugs + QLatin1Char('/') + virtualMeterSerial(index));
    return m;
}

QString serialsText(const std::vector<MeterPort>& ports) {
    QStringList serials;
    for (const MeterPort& p : ports)
        serials << (p.serial.isEmpty() ? p.path : p.serial);
    return serials.isEmpty() ? QStringLiteral("none") : serials.join(QStringLiteral(", "));
}

core::Result<std::unique_ptr<Transport>> recorded(std::unique_ptr<Transport> t,
                                                  const QString& recordFile, RecordSaving saving) {
    // Without a record file the transport is returned unwrapped.
    if (recordFile.isEmpty()) return t;
    auto recorder = std::make_unique<OwningRecorder>(std::move(t), recordFile, saving);
    // If the record file cannot be created, the transport it was given is destroyed along with the
    // recorder.
    if (!recorder->ok()) return core::Error(recorder->errorText());
    return std::unique_ptr<Transport>(std::move(recorder));
}
} // namespace

QString virtualMeterSerial(int index) {
    // The index plus 41 is appended as four zero-padded decimal digits: index 1 ends in "0042",
    // and index 16 ends in "0057".
    return QStringLiteral("Q7320-2611-%1").arg(41 + index, 4, 10, QLatin1Char('0'));
}

QString meterNameProblem(const QString& meter) {
    // Any "replay:" name passes here; whether the file can be read is found out only when the
    // transport is made.
    if (meter == QLatin1String("usb") || virtualCount(meter) > 0 ||
        meter.startsWith(QLatin1String("replay:")))
        return {};
    if (meter.startsWith(QLatin1String("virtual:")))
        return QStringLiteral("unknown meter \"%1\": virtual:N takes N from 1 to %2")
            .arg(meter)
            .arg(MaxVirtualMeters);
    return QStringLiteral("unknown meter \"%1\": use usb, virtual, virtual:N or replay:FILE")
        .arg(meter);
}

namespace {
// One of `count` virtual meters: the one of this serial, or the first without.
core::Result<std::unique_ptr<Transport>> virtualTransport(const QString& meter, int count,
                                                          Clock& clock, const QString& serial) {
    // With no serial the first meter is used; otherwise the serials are searched in order, 1 to
    // count.
    int index = 1;
    if (!serial.isEmpty()) {
        while (index <= count && virtualMeterSerial(index) != serial)
            ++index;
        if (index > count)
            return core::Error(QStringLiteral("no meter with the serial \"%1\" (the meters: %2)")
                                   .arg(serial, serialsText(listMeters(meter).value())));
    }
    return std::unique_ptr<Transport>(makeVirtualMeter(index, clock));
}
} // namespace

core::Result<std::unique_ptr<Transport>> createTransport(const QString& meter, Clock& clock,
                                                         const QString& recordFile,
                                                         RecordSaving saving,
                                                         const QString& serial) {
    if (const QString problem = meterNameProblem(meter); !problem.isEmpty())
        return core::Error(problem);
    std::unique_ptr<Transport> t;
    if (meter == QLatin1String("usb")) {
        t = std::make_unique<HidTransport>(makeHidapiDevice(serial.toStdString()));
    } else if (const int count = virtualCount(meter); count > 0) {
        core::Result<std::unique_ptr<Transport>> meterOfSerial =
            virtualTransport(meter, count, clock, serial);
        if (!meterOfSerial) return meterOfSerial;
        t = std::move(*meterOfSerial);
    } else {
        // mid(7) drops "replay:", leaving the file path.
        auto replay = std::make_unique<ReplayTransport>(meter.mid(7));
        if (!replay->ok()) return core::Error(replay->errorText());
        t = std::move(replay);
    }
    // Every kind of meter goes through the same optional recording step.
    return recorded(std::move(t), recordFile, saving);
}

core::Result<std::vector<MeterPort>> listMeters(const QString& meter) {
    if (const QString problem = meterNameProblem(meter); !problem.isEmpty())
        return core::Error(problem);
    std::vector<MeterPort> ports;
    if (meter == QLatin1String("usb")) {
        for (const HidMeterEntry& e : enumerateHidMeters())
            ports.push_back({QString::fromStdString(e.serial), QString::fromStdString(e.path)});
    } else if (const int count = virtualCount(meter); count > 0) {
        for (int i = 1; i <= count; ++i)
            ports.push_back({virtualMeterSerial(i), QStringLiteral("virtual/%1").arg(i)});
    } else {
        // A replay stands for a single recorded meter, so there is nothing to enumerate.
        return core::Error(QStringLiteral("a replayed recording is one meter, not a list of them"));
    }
    return ports;
}

core::Result<std::unique_ptr<Transport>> createTransport(const QString& meter,
                                                         const MeterPort& port, Clock& clock) {
    // For USB, the serial is preferred over the node path, and the path is used only when the
    // device reports no serial.
    if (meter == QLatin1String("usb")) {
        // A node changes when the meter is plugged in again; its serial string does not.
        if (port.serial.isEmpty())
            return std::unique_ptr<Transport>(
                std::make_unique<HidTransport>(makeHidapiDevice({}, port.path.toStdString())));
        return std::unique_ptr<Transport>(
            std::make_unique<HidTransport>(makeHidapiDevice(port.serial.toStdString())));
    }
    // Other kinds are made through the named path, chosen by the port's serial and without a
    // recording.
    return createTransport(meter, clock, QString(), RecordSaving::AsItGoes, port.serial);
}

core::Result<void> finishRecording(Transport& transport) {
    // Only a transport that is itself a recorder has anything to finish.
    if (auto* rec = dynamic_cast<RecordingTransport*>(&transport)) return rec->finish();
    return {};
}

bool transportEnded(const Transport& transport) {
    // A recorder never ends by itself; whether it has ended depends on the transport it records.
    if (const auto* rec = dynamic_cast<const RecordingTransport*>(&transport))
        return transportEnded(rec->inner());
    if (const auto* replay = dynamic_cast<const ReplayTransport*>(&transport)) return !replay->ok();
    return false;
}

QString transportProblem(const Transport& transport) {
    if (const auto* rec = dynamic_cast<const RecordingTransport*>(&transport)) {
        // A failed write to the recording is reported ahead of anything the recorded transport
        // knows.
        if (!rec->errorText().isEmpty()) return rec->errorText();
        return transportProblem(rec->inner());
    }
    if (const auto* replay = dynamic_cast<const ReplayTransport*>(&transport))
        return replay->errorText();
    if (const auto* hid = dynamic_cast<const HidTransport*>(&transport)) {
        // A meter that is simply not plugged in is the ordinary "no connection".
        if (hid->lastError() == HidTransport::Error::None ||
            hid->lastError() == HidTransport::Error::NotFound)
            return {};
        return QString::fromStdString(hid->errorText());
    }
    return {};
}
