#include "realtime/RealTimeJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RealTime {
namespace {
constexpr char Magic[8] = {'Q', '7', '3', '2', '0', 'R', 'T', 'J'};
constexpr uint32_t Version = 1;

// Little-endian, bounds-checked by the callers' size checks.
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(std::span<const uint8_t> b, size_t off) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b[off + i]) << (8 * i);
    return v;
}
uint64_t getU64(std::span<const uint8_t> b, size_t off) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(b[off + i]) << (8 * i);
    return v;
}
void putF64(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    putU64(p, v);
}
void putF32(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(p, v);
}
double getF64(std::span<const uint8_t> b, size_t off) {
    const uint64_t v = getU64(b, off);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
float getF32(std::span<const uint8_t> b, size_t off) {
    const uint32_t v = getU32(b, off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void syncFolderOf(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

uint32_t crc32(std::span<const uint8_t> bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> encodeJournalHeader(const JournalHeader& h) {
    std::vector<uint8_t> b(JournalHeaderSize, 0);
    std::memcpy(b.data(), Magic, 8);
    putU32(&b[8], Version);
    putU32(&b[12], JournalRecordSize);
    putF64(&b[16], h.startTime);
    putU32(&b[24], static_cast<uint32_t>(h.interval));
    putU32(&b[28], static_cast<uint32_t>(h.count));
    putU32(&b[60], crc32(std::span(b).first(60)));
    return b;
}

std::vector<uint8_t> encodeJournalRecord(uint32_t index, const Sample& s) {
    std::vector<uint8_t> b(JournalRecordSize, 0);
    putU32(&b[0], index);
    putF64(&b[4], s.time);
    putU32(&b[12], static_cast<uint32_t>(s.ppm));
    putF32(&b[16], s.rh);
    putF32(&b[20], s.temp);
    b[24] = s.flags;
    putU32(&b[28], crc32(std::span(b).first(28)));
    return b;
}

namespace {
// The most records a journal holds: a recording of the most samples the setup dialog allows.
constexpr uint32_t MaxRecords = 99999;

bool headerReads(std::span<const uint8_t> bytes) {
    return std::memcmp(bytes.data(), Magic, 8) == 0 && getU32(bytes, 60) == crc32(bytes.first(60));
}

// A whole record at this place: its CRC holds and its index is one a journal can have.
bool recordAt(std::span<const uint8_t> bytes, size_t off) {
    const auto rec = bytes.subspan(off, JournalRecordSize);
    return getU32(rec, 0) < MaxRecords && getU32(rec, 28) == crc32(rec.first(28));
}

Sample sampleOf(std::span<const uint8_t> rec) {
    Sample s;
    s.time = getF64(rec, 4);
    s.ppm = static_cast<int32_t>(getU32(rec, 12));
    s.rh = getF32(rec, 16);
    s.temp = getF32(rec, 20);
    s.flags = rec[24];
    return s;
}

// The header of a journal whose own header is lost: the first sample's time, and the spacing
// of the records in whole seconds (0 when it cannot be told).
JournalHeader headerFromRecords(const std::vector<Sample>& samples,
                                const std::vector<uint32_t>& indices) {
    JournalHeader h;
    if (samples.empty()) return h;
    h.startTime = samples.front().time;
    h.count = static_cast<int32_t>(indices.back() + 1);
    std::vector<double> steps;
    for (size_t i = 1; i < samples.size(); ++i) {
        const double seconds = (samples[i].time - samples[i - 1].time) * SecondsPerDay /
                               double(indices[i] - indices[i - 1]);
        if (std::isfinite(seconds) && seconds > 0.5 && seconds < 1e6) steps.push_back(seconds);
    }
    if (!steps.empty()) {
        const auto middle = steps.begin() + ptrdiff_t(steps.size() / 2);
        std::nth_element(steps.begin(), middle, steps.end());
        h.interval = static_cast<int32_t>(std::lround(*middle));
    }
    return h;
}
} // namespace

std::optional<JournalContents> decodeJournal(std::span<const uint8_t> bytes) {
    if (bytes.size() < JournalHeaderSize) return std::nullopt;
    JournalContents out;
    out.headerDamaged = !headerReads(bytes);
    // A header that reads but is of another layout: its records cannot be told apart.
    if (!out.headerDamaged &&
        (getU32(bytes, 8) != Version || getU32(bytes, 12) != JournalRecordSize))
        return std::nullopt;
    if (!out.headerDamaged) {
        out.header.startTime = getF64(bytes, 16);
        out.header.interval = static_cast<int32_t>(getU32(bytes, 24));
        out.header.count = static_cast<int32_t>(getU32(bytes, 28));
    }

    // Records sit one after the other; past a damaged one the next whole record is looked for
    // at every byte, so that a record shifted by lost or added bytes is found too. A record
    // whose index is not after the last one read is a repeat, and is stepped over.
    std::vector<uint32_t> indices;
    uint32_t next = 0;
    size_t off = JournalHeaderSize, end = JournalHeaderSize;
    out.samples.reserve((bytes.size() - off) / JournalRecordSize);
    while (off + JournalRecordSize <= bytes.size()) {
        if (!recordAt(bytes, off)) {
            ++off;
            continue;
        }
        const uint32_t index = getU32(bytes, off);
        if (off != JournalHeaderSize + out.samples.size() * JournalRecordSize)
            out.rearranged = true;
        if (index >= next) {
            out.unreadable += index - next;
            out.samples.push_back(sampleOf(bytes.subspan(off, JournalRecordSize)));
            indices.push_back(index);
            next = index + 1;
        } else {
            out.rearranged = true;
        }
        off += JournalRecordSize;
        end = off;
    }
    out.damagedTail = end != bytes.size();
    out.unreadable += static_cast<uint32_t>((bytes.size() - end) / JournalRecordSize);
    if (out.headerDamaged) {
        if (out.samples.empty()) return std::nullopt;
        out.header = headerFromRecords(out.samples, indices);
    }
    return out;
}

std::optional<JournalContents> readJournal(const QString& path) {
    // A journal name that leads to a device or a pipe would otherwise be read for ever at start.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = f.read(MaxJournalBytes);
    std::optional<JournalContents> j = decodeJournal(
        std::span(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())));
    const qint64 unread = f.size() - data.size();
    if (j && unread > 0) {
        j->damagedTail = true;
        j->unreadable += static_cast<uint32_t>(
            std::min<qint64>(unread / JournalRecordSize + 1, qint64(MaxRecords)));
    }
    return j;
}

core::Result<QString> moveJournalAside(const QString& path, const QDateTime& when) {
    const QFileInfo info(path);
    const QString stem = info.completeBaseName() + QStringLiteral("-damaged-") +
                         when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 1000; ++n) {
        const QString name = stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + suffix;
        const QString to = info.dir().filePath(name);
        const QByteArray to8 = QFile::encodeName(to);
        // Never over another file: a name taken tries the next.
        int r =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to8.constData(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a link under the new name first.
            r = ::link(from.constData(), to8.constData());
            if (r == 0) ::unlink(from.constData());
        }
        if (r == 0) {
            ::chmod(to8.constData(), S_IRUSR | S_IWUSR);
            syncFolderOf(to);
            return to;
        }
        if (errno != EEXIST) return core::Error(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return core::Error(QString::fromLocal8Bit(std::strerror(EEXIST)));
}

JournalWriter::~JournalWriter() {
    close();
}

void JournalWriter::reset(const QString& path, bool headerOnDisk, uint32_t recordsOnDisk) {
    close();
    m_path = path;
    m_headerOnDisk = headerOnDisk;
    // A journal taken over may have a damaged tail: it is cut off before anything is appended.
    m_tailUnsure = headerOnDisk;
    m_base = recordsOnDisk;
    m_onDisk = recordsOnDisk;
    m_samples.clear();
    m_error.clear();
}

bool JournalWriter::start(const QString& path, const JournalHeader& header, bool syncEachRecord,
                          std::vector<Sample> samples) {
    reset(path, false, 0);
    m_header = header;
    m_sync = syncEachRecord;
    m_samples = std::move(samples);
    return flush();
}

bool JournalWriter::resume(const QString& path, uint32_t goodRecords, bool syncEachRecord) {
    reset(path, true, goodRecords);
    m_sync = syncEachRecord;
    return flush();
}

bool JournalWriter::append(const Sample& s) {
    if (m_path.isEmpty()) return false;
    m_samples.push_back(s);
    return flush();
}

bool JournalWriter::retry() {
    if (m_path.isEmpty()) return false;
    return flush();
}

qint64 JournalWriter::goodBytes() const {
    return JournalHeaderSize + qint64(m_onDisk) * JournalRecordSize;
}

bool JournalWriter::fail(int error) {
    m_error = QString::fromLocal8Bit(std::strerror(error));
    close();
    m_tailUnsure = true;
    return false;
}

// Opens the file for appending; a file that never got its header, or that has gone, is
// written anew (header first) when every sample is still at hand.
bool JournalWriter::openFile() {
    const QByteArray name = QFile::encodeName(m_path);
    // Never through a symbolic link: one put at the journal's name would lead the samples
    // (a household's comings and goings) wherever it points.
    if (m_headerOnDisk) {
        m_fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd >= 0) {
            m_tailUnsure = true; // whatever an earlier failed write left goes first
            return true;
        }
        // Gone, or a link in its place: written anew when every sample is at hand.
        if ((errno != ENOENT && errno != ELOOP) || m_base > 0) return fail(errno);
        m_headerOnDisk = false;
        m_onDisk = 0;
    }
    constexpr int NewFile = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    m_fd = ::open(name.constData(), NewFile, S_IRUSR | S_IWUSR);
    if (m_fd < 0 && errno == ELOOP && ::unlink(name.constData()) == 0)
        m_fd = ::open(name.constData(), NewFile, S_IRUSR | S_IWUSR);
    if (m_fd < 0) return fail(errno);
    // An old journal of the same name keeps its mode through O_TRUNC. (A file system without
    // modes refuses the change; the journal is written all the same.)
    (void)::fchmod(m_fd, S_IRUSR | S_IWUSR);
    m_tailUnsure = false;
    if (!writeAll(encodeJournalHeader(m_header))) return false;
    if (::fsync(m_fd) != 0) return fail(errno);
    syncFolderOf(m_path);
    m_headerOnDisk = true;
    return true;
}

bool JournalWriter::flush() {
    // A journal deleted under the writer (a tidied data folder) would take the samples with
    // it: start it again under its name.
    struct stat st;
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0) close();
    if (m_fd < 0 && !openFile()) return false;
    // Whatever a failed write left after the last whole record goes first.
    if (m_tailUnsure) {
        if (::ftruncate(m_fd, goodBytes()) != 0) return fail(errno);
        m_tailUnsure = false;
    }
    const uint32_t before = m_onDisk;
    while (m_onDisk < records()) {
        if (!writeAll(encodeJournalRecord(m_onDisk, m_samples[m_onDisk - m_base]))) return false;
        ++m_onDisk;
    }
    if (m_sync && m_onDisk != before && ::fdatasync(m_fd) != 0) {
        // Not known to be on the disk: write these again at the next try.
        m_onDisk = before;
        return fail(errno);
    }
    m_error.clear();
    return true;
}

bool JournalWriter::writeAll(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(ENOSPC);
        done += static_cast<size_t>(n);
    }
    return true;
}

void JournalWriter::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void JournalWriter::discard() {
    close();
    if (!m_path.isEmpty()) QFile::remove(m_path);
    reset(QString(), false, 0);
}

} // namespace RealTime
