#pragma once
// The archive's quarter-hour summaries: per meter and quarter hour (since 1970 UTC), how many
// samples, and the count, sum, minimum and maximum of each quantity present. Kept as samples
// are added, they let a year be drawn or summed by day from 35,040 rows instead of 525,600;
// every zone's local days begin at a whole quarter hour.
#include "archive/Sample.h"
#include "archive/Sqlite.h"

#include <cstdint>
#include <string>

namespace archive {

constexpr int64_t QuarterMs = 900'000;

inline int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
inline int64_t quarterOf(int64_t t) {
    return floorDiv(t, QuarterMs);
}

struct QuarterSum {
    struct Part {
        int64_t n = 0, sum = 0;
        int32_t min = 0, max = 0;
        void add(int32_t v) {
            min = n == 0 ? v : std::min(min, v);
            max = n == 0 ? v : std::max(max, v);
            ++n;
            sum += v;
        }
        void merge(const Part& o) {
            if (o.n == 0) return;
            min = n == 0 ? o.min : std::min(min, o.min);
            max = n == 0 ? o.max : std::max(max, o.max);
            n += o.n;
            sum += o.sum;
        }
        bool operator==(const Part&) const = default;
    };
    int64_t n = 0;
    Part co2, rh, temp;

    void add(const Sample& x) {
        ++n;
        if (x.hasCo2()) co2.add(x.co2);
        if (x.hasRh()) rh.add(x.rh);
        if (x.hasTemp()) temp.add(x.temp);
    }
    void merge(const QuarterSum& o) {
        n += o.n;
        co2.merge(o.co2);
        rh.merge(o.rh);
        temp.merge(o.temp);
    }
    bool operator==(const QuarterSum&) const = default;
};

// The summary's columns after meter and q, in the table's order.
constexpr const char* QuarterColumns = "n, co2_n, co2_sum, co2_min, co2_max, rh_n, rh_sum, "
                                       "rh_min, rh_max, temp_n, temp_sum, temp_min, temp_max";
// Adds a sum into the table (a new row, or merged into the one there).
constexpr const char* QuarterUpsert =
    "INSERT INTO quarters VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
    "ON CONFLICT(meter, q) DO UPDATE SET n = n + excluded.n, "
    "co2_n = co2_n + excluded.co2_n, co2_sum = co2_sum + excluded.co2_sum, "
    "co2_min = min(coalesce(co2_min, excluded.co2_min), coalesce(excluded.co2_min, co2_min)), "
    "co2_max = max(coalesce(co2_max, excluded.co2_max), coalesce(excluded.co2_max, co2_max)), "
    "rh_n = rh_n + excluded.rh_n, rh_sum = rh_sum + excluded.rh_sum, "
    "rh_min = min(coalesce(rh_min, excluded.rh_min), coalesce(excluded.rh_min, rh_min)), "
    "rh_max = max(coalesce(rh_max, excluded.rh_max), coalesce(excluded.rh_max, rh_max)), "
    "temp_n = temp_n + excluded.temp_n, temp_sum = temp_sum + excluded.temp_sum, "
    "temp_min = min(coalesce(temp_min, excluded.temp_min), coalesce(excluded.temp_min, temp_min)), "
    "temp_max = max(coalesce(temp_max, excluded.temp_max), coalesce(excluded.temp_max, temp_max))";

// QuarterUpsert for `rows` sums at once (its parameters 15 a row, in the same order).
std::string quarterUpsertRows(int rows);
// Binds meter, q and the sum to QuarterUpsert's parameters, from parameter `first`.
void bindQuarter(sql::Statement& s, int64_t meter, int64_t q, const QuarterSum& sum, int first = 1);
// The sum from the 13 columns starting at `first` (QuarterColumns' order).
QuarterSum quarterAt(const sql::Statement& s, int first);

} // namespace archive
