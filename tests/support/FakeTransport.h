#pragma once
// The meter's link for tests: logs every call, answers like the meter (or passes every call on
// to another transport, the virtual meter for instance), fails the operations a test names,
// for good or for the next call only, and lets a test look at each command as it is written.
#include "link/Exchange.h"
#include "link/Transport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct FakeTransport : Transport {
    // Every call by name: open, timeouts, command, block, flush, reply, close, serial.
    std::vector<std::string> calls;
    std::vector<Frame> frames;                        // every command written
    std::vector<std::pair<uint16_t, uint16_t>> opens; // vendor and product of each open
    std::vector<std::pair<int, int>> timeouts;        // both time-outs of each setTimeouts
    std::vector<size_t> replySizes;                   // the buffer size of each read
    // Result per operation name for every call (missing = what the answer or `through` gives).
    std::map<std::string, int> results;
    // Calls of `through` instead of answering itself; results and fail-next still apply.
    Transport* through = nullptr;
    // Fills the reply to the last command; its result is the read's result. The default
    // answers like the meter.
    std::function<int(const Frame&, std::span<uint8_t>)> answer = meterAnswer;
    // Sees each command before it is sent.
    std::function<void(std::span<const uint8_t>)> onWrite;
    std::string serial = "Q7320-000123";

    // The next call of `op` only returns `result`.
    void failNext(const std::string& op, int result = -1) { m_next[op].push_back(result); }

    bool called(const std::string& op) const {
        return std::find(calls.begin(), calls.end(), op) != calls.end();
    }

    static int meterAnswer(const Frame& f, std::span<uint8_t> reply) {
        std::fill(reply.begin(), reply.end(), 0);
        reply[0] = 0x02;
        reply[1] = f[1];
        if (reply.size() == 36) { // memory block: echo, checksum, status
            uint8_t sum = 0;
            for (int i = 0; i < 32; ++i)
                sum += reply[i];
            reply[32] = f[2];
            reply[33] = f[3];
            reply[34] = sum;
            reply[35] = 5;
        } else {
            reply[reply.size() - 1] = 0x03;
        }
        return 0;
    }

    int open(uint16_t vendor, uint16_t product) override {
        opens.emplace_back(vendor, product);
        return result("open", [&] { return through ? through->open(vendor, product) : 0; });
    }
    int setTimeouts(int first, int second) override {
        timeouts.emplace_back(first, second);
        return result("timeouts",
                      [&] { return through ? through->setTimeouts(first, second) : 0; });
    }
    int writeCommand(std::span<const uint8_t> f) override {
        Frame copy{};
        std::copy_n(f.begin(), std::min(f.size(), copy.size()), copy.begin());
        frames.push_back(copy);
        if (onWrite) onWrite(f);
        return result("command", [&] { return through ? through->writeCommand(f) : 0; });
    }
    int writeBlock(std::span<const uint8_t> b) override {
        return result("block", [&] { return through ? through->writeBlock(b) : 0; });
    }
    void flush() override {
        result("flush", [&] {
            if (through) through->flush();
            return 0;
        });
    }
    int readReply(std::span<uint8_t> b) override {
        replySizes.push_back(b.size());
        return result("reply", [&] {
            if (through) return through->readReply(b);
            return answer(frames.empty() ? InitialFrame : frames.back(), b);
        });
    }
    void close() override {
        result("close", [&] {
            if (through) through->close();
            return 0;
        });
    }
    void readSerialString(std::span<char> b) override {
        result("serial", [&] {
            if (through) {
                through->readSerialString(b);
            } else {
                std::fill(b.begin(), b.end(), '\0');
                std::copy_n(serial.begin(), std::min(serial.size(), b.size() - 1), b.begin());
            }
            return 0;
        });
    }

  private:
    // Logs the call and runs it; a result set for the operation wins over what it returned.
    template <typename F> int result(const char* op, F&& run) {
        calls.push_back(op);
        const int own = run();
        if (auto next = m_next.find(op); next != m_next.end() && !next->second.empty()) {
            const int forced = next->second.front();
            next->second.erase(next->second.begin());
            return forced;
        }
        const auto it = results.find(op);
        return it == results.end() ? own : it->second;
    }

    std::map<std::string, std::vector<int>> m_next;
};
