/*
 * Builds and reads the statements that keep the quarters table. quarterUpsertRows widens the
 * single-row upsert to many rows, bindQuarter fills one row's 15 parameters, and quarterAt reads a
 * summary back from a row.
 */
#include "archive/Quarters.h"

#include <string_view>

namespace archive {

std::string quarterUpsertRows(int rows) {
    const std::string_view one = QuarterUpsert;
    // values lands on the "(" of "VALUES(", so the single row's parameter list is dropped and rows
    // are written in its place. For 2 rows: "...VALUES(?,…),(?,…) ON CONFLICT…", with row r's
    // parameters starting at 15r + 1.
    const size_t values = one.find("VALUES(") + 6, conflict = one.find(" ON CONFLICT");
    std::string text(one.substr(0, values));
    for (int r = 0; r < rows; ++r)
        text += r == 0 ? "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    text += one.substr(conflict);
    return text;
}

void bindQuarter(sql::Statement& s, int64_t meter, int64_t q, const QuarterSum& sum, int first) {
    s.bind(first, meter).bind(first + 1, q).bind(first + 2, sum.n);
    int i = first + 3;
    for (const QuarterSum::Part* p : {&sum.co2, &sum.rh, &sum.temp}) {
        s.bind(i, p->n).bind(i + 1, p->sum);
        // No value: no extremes, so that merging takes the other side's.
        if (p->n == 0) {
            s.bindNull(i + 2).bindNull(i + 3);
        } else {
            s.bind(i + 2, p->min).bind(i + 3, p->max);
        }
        i += 4;
    }
}

QuarterSum quarterAt(const sql::Statement& s, int first) {
    QuarterSum sum;
    sum.n = s.int64(first);
    int i = first + 1;
    for (QuarterSum::Part* p : {&sum.co2, &sum.rh, &sum.temp}) {
        p->n = s.int64(i);
        p->sum = s.int64(i + 1);
        p->min = p->n ? int32_t(s.int64(i + 2)) : 0;
        p->max = p->n ? int32_t(s.int64(i + 3)) : 0;
        i += 4;
    }
    return sum;
}

} // namespace archive
