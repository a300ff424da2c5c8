/*
 * Puts a layer between the program and a transport in one of two ways. RecordingTransport forwards
 * every operation to an inner transport and appends one TransportOp line for it to a file once the
 * inner call returns, with its arguments, its result and, for reads, the bytes received.
 * ReplayTransport loads such a file and answers each operation from it with no device at all.
 * Replay checks each request against the next recorded line in order. At the first mismatch, or
 * when the recording runs out, it keeps an error message and stops answering. A write error ends
 * the recording but not the forwarding.
 */
#include "link/RecordingTransport.h"

#include "core/SafeFile.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>

namespace {

// Builds the request half of an op: its kind, two integer arguments and the bytes sent, with
// result and received left at their defaults. Recording and replay both describe requests through
// it, so a replayed request compares like a recorded one.
TransportOp asked(TransportOp::Kind kind, int first = 0, int second = 0,
                  std::span<const uint8_t> sent = {}) {
    TransportOp op;
    op.kind = kind;
    op.first = first;
    op.second = second;
    op.sent.assign(sent.begin(), sent.end());
    return op;
}

// The text in a serial-string buffer, up to its zero byte.
std::vector<uint8_t> serialText(std::span<const char> buffer) {
    // A buffer with no zero byte is taken whole.
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return {buffer.begin(), end};
}

} // namespace

// ---- recording

RecordingTransport::RecordingTransport(Transport& inner, const QString& path, RecordSaving saving)
    : m_inner(inner) {
    QString why;
    // Whole saving goes through QSaveFile, which only replaces the target on commit; otherwise a
    // plain QFile receives each line as it goes and is flushed after each one.
    if (saving == RecordSaving::Whole) {
        auto file = std::make_unique<QSaveFile>(path);
        if (auto opened = SafeFile::openForWriting(*file); opened)
            m_file = std::move(file);
        else
            why = opened.message();
    } else {
        auto file = std::make_unique<QFile>(path);
        if (auto opened = SafeFile::openAsItGoes(*file); opened)
            m_file = std::move(file);
        else
            why = opened.message();
    }
    // Without a file the object still forwards every operation; write then does nothing and finish
    // reports this error.
    if (!m_file) {
        m_error = QStringLiteral("Cannot write the recording %1: %2").arg(path, why);
        return;
    }
    const char head[] = "# Q7320 USB traffic: one transport operation per line, bytes in hex\n";
    // sizeof head - 1 leaves out the terminating zero of the literal.
    m_file->write(head, qint64(sizeof head - 1));
    m_file->flush();
}

RecordingTransport::~RecordingTransport() = default;

void RecordingTransport::write(const TransportOp& op) {
    if (!m_file) return;
    const std::string line = op.line() + '\n';
    const core::Result<void> written =
        SafeFile::writeAll(*m_file, line.data(), static_cast<qint64>(line.size()));
    // After the first failed write or flush, a whole-file save is cancelled so the target stays as
    // it was, the file is dropped, and later operations are no longer recorded.
    if (!written || !m_file->flush()) {
        const QString why = !written ? written.message() : m_file->errorString();
        if (auto* whole = dynamic_cast<QSaveFile*>(m_file.get())) whole->cancelWriting();
        m_error =
            QStringLiteral("Writing the recording %1 failed: %2").arg(m_file->fileName(), why);
        m_file.reset();
    }
}

core::Result<void> RecordingTransport::finish() {
    // Commits a whole-file recording, drops the file in either case and returns the error kept
    // from opening, writing or committing; once the file is gone, calling it again returns the
    // same result.
    if (m_file) {
        const QString name = m_file->fileName();
        if (auto* whole = dynamic_cast<QSaveFile*>(m_file.get()))
            if (auto committed = SafeFile::commit(*whole); !committed)
                m_error = QStringLiteral("Writing the recording %1 failed: %2")
                              .arg(name, committed.message());
        m_file.reset();
    }
    if (!m_error.isEmpty()) return core::Error(m_error);
    return {};
}

int RecordingTransport::open(uint16_t vendorId, uint16_t productId) {
    TransportOp op = asked(TransportOp::Open, vendorId, productId);
    // The inner result is stored in the op, so that replay can hand back the same value.
    op.result = m_inner.open(vendorId, productId);
    write(op);
    return op.result;
}

int RecordingTransport::setTimeouts(int first, int second) {
    TransportOp op = asked(TransportOp::Timeouts, first, second);
    op.result = m_inner.setTimeouts(first, second);
    write(op);
    return op.result;
}

int RecordingTransport::writeCommand(std::span<const uint8_t> frame) {
    TransportOp op = asked(TransportOp::Command, 0, 0, frame);
    op.result = m_inner.writeCommand(frame);
    write(op);
    return op.result;
}

int RecordingTransport::writeBlock(std::span<const uint8_t> block) {
    TransportOp op = asked(TransportOp::Block, 0, 0, block);
    op.result = m_inner.writeBlock(block);
    write(op);
    return op.result;
}

void RecordingTransport::flush() {
    m_inner.flush();
    // flush and close return nothing, so their lines carry only the kind.
    write(asked(TransportOp::Flush));
}

int RecordingTransport::readReply(std::span<uint8_t> buffer) {
    TransportOp op = asked(TransportOp::Reply, static_cast<int>(buffer.size()));
    op.result = m_inner.readReply(buffer);
    // The whole buffer is recorded whatever the result, so a timed-out read records the partial
    // reply along with whatever the rest of the buffer held.
    op.received.assign(buffer.begin(), buffer.end());
    write(op);
    return op.result;
}

void RecordingTransport::close() {
    m_inner.close();
    write(asked(TransportOp::Close));
}

void RecordingTransport::readSerialString(std::span<char> buffer) {
    TransportOp op = asked(TransportOp::Serial, static_cast<int>(buffer.size()));
    m_inner.readSerialString(buffer);
    // Only the text up to the zero byte is recorded, unlike a reply, which is recorded whole.
    op.received = serialText(buffer);
    write(op);
}

// ---- replay

ReplayTransport::ReplayTransport(const QString& path) : m_path(path) {
    // The whole recording is read up front; a line that does not parse empties the op list and
    // sets the error, so every later call fails.
    QFile file(path);
    if (auto opened = SafeFile::openForReading(file); !opened) {
        m_error = QStringLiteral("Cannot read the recording %1: %2").arg(path, opened.message());
        return;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(1 << 16);
        ++lineNumber;
        std::string_view text(line.constData(), static_cast<std::size_t>(line.size()));
        if (text.ends_with('\n')) text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1); // a recording edited elsewhere
        auto op = parseTransportOp(text);
        if (!op) {
            m_error = QStringLiteral("The recording %1 is damaged at line %2: %3")
                          .arg(path)
                          .arg(lineNumber)
                          .arg(op.message());
            m_ops.clear();
            return;
        }
        // Lines that parse to no op are skipped but still counted, so that reported line numbers
        // match the file.
        if (*op) m_ops.push_back({std::move(**op), lineNumber});
    }
}

const TransportOp* ReplayTransport::play(const TransportOp& op) {
    // Once an error is set every call returns null, so the first departure is the one reported.
    if (!m_error.isEmpty()) return nullptr;
    const QString sent = QString::fromStdString(op.request());
    if (m_next >= m_ops.size()) {
        m_error = QStringLiteral("Replay of %1: the program sent \"%2\" after the end of the "
                                 "recording")
                      .arg(m_path, sent);
        return nullptr;
    }
    const Recorded& r = m_ops[m_next];
    // Only the request part is compared; the result and received bytes handed back come from the
    // recording. On a match the cursor moves one line on.
    if (r.op.request() != op.request()) {
        m_error = QStringLiteral("Replay of %1 departs from the recording at line %2: the "
                                 "recording has \"%3\", the program sent \"%4\"")
                      .arg(m_path)
                      .arg(r.lineNumber)
                      .arg(QString::fromStdString(r.op.request()), sent);
        return nullptr;
    }
    ++m_next;
    return &r.op;
}

int ReplayTransport::open(uint16_t vendorId, uint16_t productId) {
    const TransportOp* r = play(asked(TransportOp::Open, vendorId, productId));
    // A failed replay answers -1, as a failing device would.
    return r ? r->result : -1;
}

int ReplayTransport::setTimeouts(int first, int second) {
    const TransportOp* r = play(asked(TransportOp::Timeouts, first, second));
    return r ? r->result : -1;
}

int ReplayTransport::writeCommand(std::span<const uint8_t> frame) {
    const TransportOp* r = play(asked(TransportOp::Command, 0, 0, frame));
    return r ? r->result : -1;
}

int ReplayTransport::writeBlock(std::span<const uint8_t> block) {
    const TransportOp* r = play(asked(TransportOp::Block, 0, 0, block));
    return r ? r->result : -1;
}

void ReplayTransport::flush() {
    // A mismatch on flush or close only sets the error; the caller gets no result to see it by.
    play(asked(TransportOp::Flush));
}

int ReplayTransport::readReply(std::span<uint8_t> buffer) {
    const TransportOp* r = play(asked(TransportOp::Reply, static_cast<int>(buffer.size())));
    if (!r) return -1;
    // At most the buffer's size is copied, so 32 recorded bytes read into a 64-byte buffer fill
    // only its first 32 bytes and leave the rest as they were.
    std::copy_n(r->received.begin(), std::min(r->received.size(), buffer.size()), buffer.begin());
    return r->result;
}

void ReplayTransport::close() {
    play(asked(TransportOp::Close));
}

void ReplayTransport::readSerialString(std::span<char> buffer) {
    if (buffer.empty()) return;
    // Zeroing first and keeping the last byte back leaves the serial terminated even when the
    // recording is missing, departs from the program or holds a longer text.
    std::fill(buffer.begin(), buffer.end(), '\0');
    const TransportOp* r = play(asked(TransportOp::Serial, static_cast<int>(buffer.size())));
    if (!r) return;
    std::copy_n(r->received.begin(), std::min(r->received.size(), buffer.size() - 1),
                buffer.begin());
}
