// The picture targets run Qt's image code: the application object is made
// once, on the offscreen platform.
#pragma once

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

inline void StartQt(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
}

// Inputs that stand for files far larger than the fuzzer hands over: one
// that begins with "RPT" is a head, a unit repeated count times and a
// tail ("RPT", count and the unit's and head's lengths as 4, 2 and 4
// bytes little-endian, then the head, the unit and the tail), expanded
// here up to cap bytes.  So a long chain of run-length moves at the 80 MB
// picture file cap is an input of a few hundred bytes, which the fuzzer
// mutates like any other (the count as well); any other input is taken
// as it is.
inline std::string ExpandInput(const uint8_t* data, size_t size, uint64_t cap) {
    const size_t fixed = 3 + 4 + 2 + 4;
    if (size < fixed || std::memcmp(data, "RPT", 3) != 0)
        return std::string(reinterpret_cast<const char*>(data), size);
    auto le = [data](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | data[at + size_t(i)];
        return v;
    };
    const uint64_t count = le(3, 4), unit = le(7, 2), head = le(9, 4);
    if (head > size - fixed || unit > size - fixed - head) return std::string(reinterpret_cast<const char*>(data), size);
    const uint8_t* p = data + fixed;
    const uint64_t tail = size - fixed - head - unit;
    const uint64_t copies = unit == 0 ? 0 : std::min<uint64_t>(count, (cap - std::min<uint64_t>(cap, head)) / unit);
    std::string out;
    out.reserve(size_t(std::min<uint64_t>(cap, head + copies * unit + tail)));
    out.append(reinterpret_cast<const char*>(p), size_t(head));
    // The unit once, then what is there doubled until the count is made.
    if (copies > 0) out.append(reinterpret_cast<const char*>(p + head), size_t(unit));
    for (uint64_t have = 1; have < copies;) {
        const uint64_t more = std::min(have, copies - have);
        out.append(out, size_t(head), size_t(more * unit));
        have += more;
    }
    out.append(reinterpret_cast<const char*>(p + head + unit), size_t(std::min<uint64_t>(tail, cap - std::min<uint64_t>(cap, out.size()))));
    return out;
}
