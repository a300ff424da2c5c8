#pragma once
// Makes the transport named on the command line:
//   "usb"          the meter over USB HID (the default)
//   "virtual"      the built-in virtual meter
//   "virtual:N"    N virtual meters (1 to 16) with serials of their own, as if N were plugged in
//   "replay:FILE"  a recording of USB traffic played back as the meter
// With a record file, every operation is also written to that file. With a serial, the meter of
// that serial string among those plugged in; without, the first one found.
//
// The environment variable Q7320_VIRTUAL_UNPLUGGED names a folder: a virtual meter is
// unplugged while that folder holds a file named after its serial (for tests that pull the plug
// of a meter inside another process).
#include "core/Result.h"
#include "link/RecordingTransport.h" // RecordSaving

#include <QString>
#include <memory>
#include <vector>

class Clock;
class Transport;

// Empty when the --meter value names a meter; otherwise the message that says what is wrong.
QString meterNameProblem(const QString& meter);

// The transport, or an error that says why there is none (a --meter value that names no meter,
// an unreadable recording, a record file that cannot be written, a serial that no meter has).
core::Result<std::unique_ptr<Transport>>
createTransport(const QString& meter, Clock& clock, const QString& recordFile = QString(),
                RecordSaving saving = RecordSaving::AsItGoes, const QString& serial = QString());

// One meter found on the link.
struct MeterPort {
    QString serial; // the USB serial string; empty when the device has none
    QString path;   // the hidraw node ("/dev/hidraw3"), or "virtual/N"
    bool operator==(const MeterPort&) const = default;
};
// The meters that --meter names, in the order found (usb: those plugged in now). A replay is
// no list of meters: an error says so.
core::Result<std::vector<MeterPort>> listMeters(const QString& meter);
// The transport for one meter of such a list (by serial, or by path when it has none).
core::Result<std::unique_ptr<Transport>> createTransport(const QString& meter,
                                                         const MeterPort& port, Clock& clock);
// "virtual:N" stands for at most this many meters.
constexpr int MaxVirtualMeters = 16;

// The serial string of virtual meter `index` (1 for the first).
QString virtualMeterSerial(int index);

// Ends the recording of a transport made with a record file (see RecordingTransport::finish);
// nothing to do for one without. An error tells what went wrong with the recording.
core::Result<void> finishRecording(Transport& transport);

// Why the link is not working, when the transport knows more than "no meter": the meter's
// USB device may not be opened (names the udev rule), the USB link failed, the recording could
// not be written, or the program departed from the replayed recording. Empty otherwise.
QString transportProblem(const Transport& transport);
// Whether the transport will never answer again: a replayed recording that has run out or that
// the program departed from (transportProblem says which). A meter that is away may come back.
bool transportEnded(const Transport& transport);
