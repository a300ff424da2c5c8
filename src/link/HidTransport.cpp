/*
 * Runs the meter transport on top of hidapi. HidapiDevice wraps one hid_device handle and chooses
 * which enumerated device to open, while HidTransport keeps the open and reply-pending state above
 * any HidDevice. Commands go out through send, which splits a message into output reports with
 * HidFraming. Replies come back through readReply, which feeds input reports to a ReplyAssembler
 * until the buffer is full. Stale input is drained before each command but not before a block that
 * follows one. Any failed read or write goes through lost, which closes the device and records the
 * error so that errorText can phrase it and the next open starts afresh.
 */
#include "link/HidTransport.h"

#include "link/HidFraming.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// A meter that keeps sending must not hold a drain for ever; this is far more than any
// exchange leaves behind.
constexpr int MaxDrainReports = 256;

// Large enough for any input report, so a device with longer reports is read whole.
constexpr std::size_t InputBufferSize = 64;

std::string narrow(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text)
        out += (*text >= 0x20 && *text < 0x7F) ? char(*text) : '?';
    return out;
}

// Owns at most one hidapi handle at a time; the destructor closes it even when the transport never
// did.
class HidapiDevice final : public HidDevice {
  public:
    HidapiDevice(std::string serial, std::string path)
        : m_wantedSerial(std::move(serial)), m_wantedPath(std::move(path)) {}
    ~HidapiDevice() override { close(); }

    OpenStatus open(uint16_t vendorId, uint16_t productId) override {
        // Any earlier handle is closed first, so opening again never leaves one behind.
        close();
        m_error.clear();
        hid_device_info* list = hid_enumerate(vendorId, productId);
        // The device asked for: by its node, else by its serial string, else the first one.
        const hid_device_info* chosen = list;
        // With neither a path nor a serial asked for, chosen stays at the head of the list, which
        // is null when nothing is plugged in.
        if (!m_wantedPath.empty() || !m_wantedSerial.empty()) {
            for (chosen = list; chosen; chosen = chosen->next) {
                // A wanted path rules out the serial test entirely, so a path that matches nothing
                // fails even when a serial would have matched.
                if (!m_wantedPath.empty() ? chosen->path && m_wantedPath == chosen->path
                                          : narrow(chosen->serial_number) == m_wantedSerial)
                    break;
            }
        }
        if (!chosen) {
            hid_free_enumeration(list);
            m_error = "no device " + hex4(vendorId) + ":" + hex4(productId);
            if (!m_wantedPath.empty())
                m_error += " at " + m_wantedPath;
            else if (!m_wantedSerial.empty())
                m_error += " with serial " + m_wantedSerial;
            return OpenStatus::NotFound;
        }
        // The path is copied out before the enumeration is freed, because chosen points into that
        // list.
        const std::string path = chosen->path ? chosen->path : "";
        hid_free_enumeration(list);
        // errno is cleared so that a value left by an earlier call is not taken for the failure of
        // this open.
        errno = 0;
        m_handle = hid_open_path(path.c_str());
        if (m_handle) return OpenStatus::Opened;
        // hidraw opens the node with open(2); a node we may not read and write is a missing
        // udev rule, not a missing meter.
        const int openErrno = errno;
        // When the open's own errno shows no permission error, access checks the node directly,
        // and the errno tested on the right is the one access set.
        if (openErrno == EACCES || openErrno == EPERM ||
            (::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))) {
            // Only the path is kept here; HidTransport::errorText builds the sentence with the
            // udev rule around it.
            m_error = path;
            return OpenStatus::PermissionDenied;
        }
        m_error = path + ": " + narrow(hid_error(nullptr));
        return OpenStatus::Failed;
    }

    void close() override {
        if (m_handle) hid_close(m_handle);
        m_handle = nullptr;
    }

    // Passes on hidapi's byte count unchanged; on failure the handle's error text is kept for
    // errorText.
    int write(std::span<const uint8_t> report) override {
        if (!m_handle) return -1;
        const int n = hid_write(m_handle, report.data(), report.size());
        if (n < 0) m_error = narrow(hid_error(m_handle));
        return n;
    }

    int read(std::span<uint8_t> report, int timeoutMs) override {
        if (!m_handle) return -1;
        const int n = hid_read_timeout(m_handle, report.data(), report.size(), timeoutMs);
        if (n < 0) m_error = narrow(hid_error(m_handle));
        return n;
    }

    std::wstring serialNumber() override {
        std::array<wchar_t, 64> text{};
        // No handle, or a failed query, gives an empty string rather than an error.
        if (!m_handle || hid_get_serial_number_string(m_handle, text.data(), text.size()) != 0)
            return {};
        // Zeroing the last element keeps the text terminated even when hidapi fills all 64 slots,
        // so at most 63 characters come back.
        text.back() = 0;
        return text.data();
    }

    std::string errorText() const override { return m_error; }

  private:
    // Four lowercase hex digits with leading zeros, for example 0x1a2 gives "01a2".
    static std::string hex4(uint16_t v) {
        char s[8];
        std::snprintf(s, sizeof s, "%04x", v);
        return s;
    }

    std::string m_wantedSerial;
    std::string m_wantedPath;
    hid_device* m_handle = nullptr;
    std::string m_error;
};

} // namespace

// Only stores the wanted serial and path; no device is looked up until open.
std::unique_ptr<HidDevice> makeHidapiDevice(const std::string& serial, const std::string& path) {
    return std::make_unique<HidapiDevice>(serial, path);
}

// Enumerates afresh on each call and frees hidapi's list before returning, so the entries hold
// their own copies of serial and path.
std::vector<HidMeterEntry> enumerateHidMeters() {
    std::vector<HidMeterEntry> found;
    hid_device_info* list = hid_enumerate(MeterVendorId, MeterProductId);
    for (const hid_device_info* d = list; d; d = d->next) {
        HidMeterEntry e{narrow(d->serial_number), d->path ? d->path : ""};
        // A device with several interfaces is listed once per interface: one meter.
        if (std::find(found.begin(), found.end(), e) == found.end()) found.push_back(e);
    }
    hid_free_enumeration(list);
    return found;
}

HidTransport::HidTransport(std::unique_ptr<HidDevice> device) : m_device(std::move(device)) {}

HidTransport::~HidTransport() {
    close();
}

// Returns 0 at once while open, without checking that the ids match the device already open.
int HidTransport::open(uint16_t vendorId, uint16_t productId) {
    if (m_open) return 0;
    const HidDevice::OpenStatus status = m_device->open(vendorId, productId);
    // The device's text is taken for every outcome, and success clears it again, so detail only
    // survives a failure.
    m_detail = m_device->errorText();
    switch (status) {
    case HidDevice::OpenStatus::Opened:
        m_open = true;
        // A freshly opened device owes no reply, so flush may drain from the start.
        m_replyPending = false;
        m_error = Error::None;
        m_detail.clear();
        return 0;
    case HidDevice::OpenStatus::NotFound:
        m_error = Error::NotFound;
        break;
    case HidDevice::OpenStatus::PermissionDenied:
        m_error = Error::PermissionDenied;
        break;
    case HidDevice::OpenStatus::Failed:
        m_error = Error::OpenFailed;
        break;
    }
    // Every failed status returns -1; lastError tells which one it was.
    return -1;
}

int HidTransport::setTimeouts(int first, int second) {
    if (first < 0 || second < 0) return -1; // hidapi would wait for ever
    m_firstTimeoutMs = first;
    m_nextTimeoutMs = second;
    return 0;
}

int HidTransport::writeCommand(std::span<const uint8_t> frame) {
    // Draining first discards input left by earlier exchanges, so the reply read next belongs to
    // this frame; a failed drain has already closed the device through lost.
    if (!m_open || frame.empty()) return -1;
    if (!drain()) return -1;
    return send(frame);
}

int HidTransport::writeBlock(std::span<const uint8_t> block) {
    if (!m_open || block.empty()) return -1;
    return send(block);
}

int HidTransport::send(std::span<const uint8_t> message) {
    for (const HidFraming::OutputReport& report : HidFraming::outputReports(message)) {
        // Any short write counts as a lost link, not only -1; reports already sent are not taken
        // back.
        if (m_device->write(report) != static_cast<int>(report.size())) {
            lost();
            return -1;
        }
    }
    // Set only after all reports went out, so that flush leaves the coming answer in the queue.
    m_replyPending = true;
    return 0;
}

void HidTransport::flush() {
    if (m_open && !m_replyPending) drain();
}

bool HidTransport::drain() {
    std::array<uint8_t, InputBufferSize> report;
    // Reads with a zero time-out until a read returns nothing. The result is true on an empty
    // queue or after MaxDrainReports reports, and false only when a read fails.
    for (int i = 0; i < MaxDrainReports; ++i) {
        const int n = m_device->read(report, 0);
        if (n == 0) return true;
        if (n < 0) {
            lost();
            return false;
        }
    }
    return true;
}

int HidTransport::readReply(std::span<uint8_t> buffer) {
    if (!m_open) return -1;
    // Cleared before reading, so even after a timed-out read the next flush drains whatever
    // arrives late.
    m_replyPending = false;
    HidFraming::ReplyAssembler reply(buffer);
    std::array<uint8_t, InputBufferSize> report;
    while (!reply.complete()) {
        // The first report may take the meter's answer time and each later one the second
        // time-out; with setTimeouts(500, 50), a reply in three reports may wait up to 500 + 50 +
        // 50 = 600 ms.
        const int timeout = reply.filled() == 0 ? m_firstTimeoutMs : m_nextTimeoutMs;
        const int n = m_device->read(report, timeout);
        if (n < 0) {
            lost();
            return -1;
        }
        if (n == 0) return -1; // timed out; what came stays in the buffer
        reply.add(std::span<const uint8_t>(report.data(), static_cast<std::size_t>(n)));
    }
    return 0;
}

void HidTransport::close() {
    // The device is only closed while the transport counts as open, so a second close does nothing
    // more.
    if (m_open) m_device->close();
    m_open = false;
    m_replyPending = false;
}

void HidTransport::readSerialString(std::span<char> buffer) {
    if (buffer.empty()) return;
    // Zeroing the buffer first leaves an empty string whenever the device is closed or has no
    // serial.
    std::fill(buffer.begin(), buffer.end(), '\0');
    if (!m_open) return;
    const std::wstring serial = m_device->serialNumber();
    const std::string text = narrow(serial.c_str());
    // At most size - 1 characters are copied, keeping the final zero; an 8-byte buffer keeps the
    // first 7 characters of a 12-character serial.
    std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
}

// Leaves the transport closed with Error::Io, so isOpen turns false and the next open enumerates
// again.
void HidTransport::lost() {
    m_error = Error::Io;
    m_detail = m_device->errorText();
    m_device->close();
    m_open = false;
    m_replyPending = false;
}

// m_detail supplies the node path or the system text collected when the failure happened.
std::string HidTransport::errorText() const {
    switch (m_error) {
    case Error::None:
        return {};
    case Error::NotFound:
        return "The meter is not plugged in.";
    case Error::PermissionDenied:
        return "No permission to open the meter's USB device " + m_detail +
               "; install the udev rule " + MeterUdevRule + " and plug the meter in again.";
    case Error::OpenFailed:
        return "The meter's USB device could not be opened: " + m_detail;
    case Error::Io:
        return "The USB link to the meter failed: " + m_detail;
    }
    return {};
}
