/*
 * Converts transport operations to and from their one-line text form. line() is request() followed
 * by the answer, so that a replay can compare requests while the recording keeps answers as well.
 * Parsing splits the line into blank-separated words and finds the operation by its name. It then
 * splits the remaining words into request, "-> result" and ": bytes", checks that these answer
 * parts match the kind, and finally reads the request words into the fields. Every malformed line
 * yields an error saying why, and the message echoes damaged words in a printable, shortened form.
 */
#include "link/TransportLog.h"

#include <charconv>

namespace {

// The order of these names must follow the order of TransportOp::Kind: request() indexes this
// array by kind, and parseTransportOp casts the matching index back to a Kind.
constexpr const char* KindNames[] = {"open",  "timeouts", "command", "block",
                                     "flush", "reply",    "close",   "serial"};

// Longest byte run a line may carry: the 64-byte reply is the longest any operation moves.
constexpr std::size_t MaxLineBytes = 4096;

// Spaces, tabs and carriage returns all separate words, so lines ending in CRLF still parse. Runs
// of separators never produce empty words, so "reply  64 -> 0" gives four words.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool parseInt(std::string_view s, int base, int& value) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // The whole word must be consumed, so "12x" fails instead of reading as 12; a value out of int
    // range fails as well.
    return ec == std::errc() && end == s.data() + s.size();
}

bool parseByte(std::string_view s, uint8_t& value) {
    int v = 0;
    // Exactly two hex digits are required: "7" and "007" are both rejected.
    if (s.size() != 2 || !parseInt(s, 16, v)) return false;
    value = static_cast<uint8_t>(v);
    return true;
}

std::string hex4(int v) {
    char s[8];
    // Masks the value to 16 bits and prints it as four lowercase digits: 0x4d9 becomes "04d9".
    std::snprintf(s, sizeof s, "%04x", v & 0xFFFF);
    return s;
}

} // namespace

std::string hexBytes(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Blanks go only between bytes, so an empty span gives "" and three bytes give eight
    // characters.
    out.reserve(bytes.size() * 3);
    for (const uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string TransportOp::request() const {
    std::string s = KindNames[kind];
    switch (kind) {
    case Open:
        s += ' ' + hex4(first) + ' ' + hex4(second);
        break;
    case Timeouts:
        // Time-outs are written in decimal, while open's ids are written in hex.
        s += ' ' + std::to_string(first) + ' ' + std::to_string(second);
        break;
    case Command:
    case Block:
        s += ' ' + hexBytes(sent);
        break;
    case Reply:
    case Serial:
        // For these kinds, first holds the length of the caller's buffer.
        s += ' ' + std::to_string(first);
        break;
    case Flush:
    case Close:
        break;
    }
    return s;
}

std::string TransportOp::line() const {
    std::string s = request();
    switch (kind) {
    case Open:
    case Timeouts:
    case Command:
    case Block:
        s += " -> " + std::to_string(result);
        break;
    case Reply:
        // A reply carries both a result and the buffer's bytes; a serial line, below, carries
        // bytes only.
        s += " -> " + std::to_string(result) + " : " + hexBytes(received);
        break;
    case Serial:
        s += " : " + hexBytes(received);
        break;
    case Flush:
    case Close:
        break;
    }
    return s;
}

namespace {
// A word of a damaged line as a message shows it: printable ASCII, cut short.
std::string shown(std::string_view word) {
    std::string s;
    // Keeps at most 40 characters, turns anything outside printable ASCII into '?', and marks a
    // cut with "...".
    for (const char c : word.substr(0, 40))
        s.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    if (word.size() > 40) s += "...";
    return s;
}
} // namespace

namespace {
core::Error malformed(const std::string& why) {
    return core::Error(QString::fromStdString(why));
}

// A line's words after the operation's name: the request, the result after "->" and the bytes
// after ":".
struct LineParts {
    std::vector<std::string_view> request;
    std::optional<int> result;
    bool hasBytes = false;
    std::vector<uint8_t> bytes;
};

core::Result<LineParts> splitParts(const std::vector<std::string_view>& t) {
    LineParts parts;
    // Starts at 1 because word 0 is the operation's name.
    std::size_t i = 1;
    while (i < t.size() && t[i] != "->" && t[i] != ":")
        parts.request.push_back(t[i++]);
    if (i < t.size() && t[i] == "->") {
        int r = 0;
        // "->" must be followed by a decimal integer: "reply 64 ->" is reported as a bad result.
        if (i + 1 >= t.size() || !parseInt(t[i + 1], 10, r)) return malformed("bad result");
        parts.result = r;
        i += 2;
    }
    if (i < t.size() && t[i] == ":") {
        // A ":" with no words after it still counts as having bytes, giving an empty list, as for
        // a serial that read no text.
        parts.hasBytes = true;
        for (++i; i < t.size(); ++i) {
            uint8_t b = 0;
            if (!parseByte(t[i], b)) return malformed("bad byte \"" + shown(t[i]) + "\"");
            parts.bytes.push_back(b);
        }
    }
    // Words left over after the result, as in "open 04d9 e000 -> 0 1", are reported. Anything
    // after ":" has already been read as bytes.
    if (i != t.size()) return malformed("unexpected \"" + shown(t[i]) + "\"");
    return parts;
}

// Whether the line has the result and the bytes that its kind of operation has, and no others.
core::Result<void> checkAnswerParts(TransportOp::Kind kind, const LineParts& parts) {
    // Flush and close take neither a result nor bytes, and serial takes bytes but no result.
    const bool wantsResult = kind == TransportOp::Open || kind == TransportOp::Timeouts ||
                             kind == TransportOp::Command || kind == TransportOp::Block ||
                             kind == TransportOp::Reply;
    const bool wantsBytes = kind == TransportOp::Reply || kind == TransportOp::Serial;
    if (wantsResult != parts.result.has_value())
        return malformed(wantsResult ? "missing result" : "result not expected");
    if (wantsBytes != parts.hasBytes)
        return malformed(wantsBytes ? "missing bytes" : "bytes not expected");
    return {};
}

// The request's words into the operation's fields, as its kind takes them.
core::Result<void> readRequest(const std::vector<std::string_view>& request, TransportOp& op) {
    switch (op.kind) {
    case TransportOp::Open:
        // Both ids are read in hex and must fit in 16 bits, matching the four digits that hex4
        // writes.
        if (request.size() != 2 || !parseInt(request[0], 16, op.first) ||
            !parseInt(request[1], 16, op.second) || op.first < 0 || op.first > 0xFFFF ||
            op.second < 0 || op.second > 0xFFFF)
            return malformed("open wants a vendor and a product id in hex");
        break;
    case TransportOp::Timeouts:
        if (request.size() != 2 || !parseInt(request[0], 10, op.first) ||
            !parseInt(request[1], 10, op.second))
            return malformed("timeouts wants two numbers");
        break;
    case TransportOp::Command:
    case TransportOp::Block:
        if (request.empty()) return malformed("no bytes sent");
        for (const auto s : request) {
            uint8_t b = 0;
            if (!parseByte(s, b)) return malformed("bad byte \"" + std::string(s) + "\"");
            op.sent.push_back(b);
        }
        break;
    case TransportOp::Reply:
    case TransportOp::Serial:
        // The buffer length must lie between 0 and MaxLineBytes. The received bytes were already
        // stored by the caller, so they can be checked against it here.
        if (request.size() != 1 || !parseInt(request[0], 10, op.first) || op.first < 0 ||
            static_cast<std::size_t>(op.first) > MaxLineBytes)
            return malformed("wants the buffer length");
        if (op.received.size() > static_cast<std::size_t>(op.first))
            return malformed("more bytes than the buffer holds");
        break;
    case TransportOp::Flush:
    case TransportOp::Close:
        // For flush and close, any word before "->" or ":" is rejected.
        if (!request.empty()) return malformed("takes no arguments");
        break;
    }
    return {};
}
} // namespace

core::Result<std::optional<TransportOp>> parseTransportOp(std::string_view line) {
    const auto t = tokens(line);
    // Blank lines give no operation. A comment needs only its first word to start with '#', so
    // "#x" and "# x" both count.
    if (t.empty() || t[0].front() == '#') return std::optional<TransportOp>();
    // A line with more than MaxLineBytes words is rejected before any of its words are parsed.
    if (t.size() > MaxLineBytes) return malformed("line too long");

    TransportOp op;
    int kind = -1;
    for (int k = 0; k < 8; ++k)
        if (t[0] == KindNames[k]) kind = k;
    // A word that matches none of the eight names leaves kind at -1.
    if (kind < 0) return malformed("unknown operation \"" + shown(t[0]) + "\"");
    op.kind = static_cast<TransportOp::Kind>(kind);

    core::Result<LineParts> parts = splitParts(t);
    if (!parts) return parts.error();
    if (auto checked = checkAnswerParts(op.kind, *parts); !checked) return checked.error();
    // Kinds without a result keep 0.
    op.result = parts->result.value_or(0);
    op.received = std::move(parts->bytes);
    // The request is read after received is filled, because reply and serial lines compare their
    // byte count with the buffer length.
    if (auto read = readRequest(parts->request, op); !read) return read.error();
    return std::optional<TransportOp>(std::move(op));
}
