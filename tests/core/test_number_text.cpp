// Numbers that lists print for people and programs alike: the shortest text that reads back
// as the same value, never in exponent form.
#include "core/NumberText.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// One row of the table: a label that becomes the test's name, the double to format, and the exact
// text expected back.
struct Case {
    const char* name;
    double value;
    const char* text;
};

class Shortest : public ::testing::TestWithParam<Case> {};

TEST_P(Shortest, ReadsBackWithoutExponent) {
    const Case& c = GetParam();
    const QString text = NumberText::shortest(c.value);
    EXPECT_EQ(text, QString::fromLatin1(c.text));
    if (std::isfinite(c.value)) {
        EXPECT_FALSE(text.contains(QLatin1Char('e'))) << text.toStdString();
        EXPECT_EQ(text.toDouble(), c.value) << text.toStdString();
    }
}

const double Inf = std::numeric_limits<double>::infinity();

// The last argument names each instance after the row's name field, so a failure reads as, for
// example, NumberText/Shortest.ReadsBackWithoutExponent/Huge. 1e22 must come out as all 23 digits
// rather than in exponent form.
INSTANTIATE_TEST_SUITE_P(
    NumberText, Shortest,
    ::testing::Values(Case{"Zero", 0.0, "0"}, Case{"Whole", 60.0, "60"},
                      Case{"Million", 5e6, "5000000"},
                      Case{"MonthsOfSeconds", 23414310.0, "23414310"},
                      Case{"Fraction", 0.25, "0.25"}, Case{"ManyDigits", 412.0625, "412.0625"},
                      Case{"Small", 0.000125, "0.000125"}, Case{"Negative", -3.5, "-3.5"},
                      Case{"Milliseconds", 2.345, "2.345"},
                      Case{"Huge", 1e22, "10000000000000000000000"},
                      Case{"NotANumber", std::numeric_limits<double>::quiet_NaN(), "nan"},
                      Case{"Infinite", Inf, "inf"}, Case{"MinusInfinite", -Inf, "-inf"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
