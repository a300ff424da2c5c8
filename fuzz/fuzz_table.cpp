// A table read in pieces, several at once, reads as it does in one piece, whatever its bytes:
// the rows and their values bit for bit, the first and last times, and the message.
#include "TableRead.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
template <class T> bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char separator = (data[0] & 1) ? ',' : '\t';
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const TableRead one = readTableBytes(bytes, separator, size_t(-1));
    const TableRead two = readTableBytes(bytes, separator, 0);
    if (one.ok != two.ok || one.why != two.why) std::abort();
    if (!one.ok) return 0;
    const TableReader::TableColumns &a = one.table, &b = two.table;
    if (a.rows != b.rows || !sameBits(a.firstTime, b.firstTime) ||
        !sameBits(a.lastTime, b.lastTime) || !sameBits(a.x, b.x) || !sameBits(a.ppm, b.ppm) ||
        !sameBits(a.rh, b.rh) || !sameBits(a.temperature, b.temperature))
        std::abort();
    return 0;
}
