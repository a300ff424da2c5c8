#include "analysis/StudentT.h"

#include <cmath>
#include <limits>

namespace analysis {

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The continued fraction of I_x(a, b), evaluated by the modified Lentz method; it converges
// quickly for x < (a + 1) / (a + b + 2).
double betaFraction(double x, double a, double b) {
    constexpr int MaxTerms = 10000;
    constexpr double Epsilon = 1e-15, Tiny = 1e-300;
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1;
    double d = 1 - qab * x / qap;
    if (std::fabs(d) < Tiny) d = Tiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= MaxTerms; ++m) {
        const double m2 = 2.0 * m;
        // The even step of the fraction...
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < Tiny) d = Tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < Tiny) c = Tiny;
        d = 1 / d;
        h *= d * c;
        // ...and the odd one.
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < Tiny) d = Tiny;
        c = 1 + aa / c;
        if (std::fabs(c) < Tiny) c = Tiny;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < Epsilon) break;
    }
    return h;
}
} // namespace

double incompleteBeta(double x, double a, double b) {
    if (!(a > 0) || !(b > 0) || !(x >= 0) || !(x <= 1)) return NaN;
    if (x == 0 || x == 1) return x;
    // x^a (1-x)^b / (a B(a, b)), in logarithms so that large a and b do not overflow.
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1) / (a + b + 2)) return front * betaFraction(x, a, b) / a;
    // The symmetry I_x(a, b) = 1 - I_{1-x}(b, a) keeps the fraction where it converges.
    return 1 - front * betaFraction(1 - x, b, a) / b;
}

double studentTDistribution(double t, double df) {
    if (!(df > 0) || std::isnan(t)) return NaN;
    if (std::isinf(t)) return t > 0 ? 1 : 0;
    // P(|T| > |t|) = I_{df / (df + t^2)}(df / 2, 1 / 2).
    const double tail = incompleteBeta(df / (df + t * t), df / 2, 0.5) / 2;
    return t >= 0 ? 1 - tail : tail;
}

double studentTDensity(double t, double df) {
    if (!(df > 0) || std::isnan(t)) return NaN;
    return std::exp(std::lgamma((df + 1) / 2) - std::lgamma(df / 2) -
                    0.5 * std::log(df * 3.14159265358979323846) -
                    (df + 1) / 2 * std::log1p(t * t / df));
}

double studentTQuantile(double p, double df) {
    if (!(p > 0) || !(p < 1) || !(df > 0)) return NaN;
    if (p == 0.5) return 0;
    if (p < 0.5) return -studentTQuantile(1 - p, df);
    // Bracket the root, then Newton's steps on the distribution function, each kept inside
    // the bracket (halving it where a step would leave it): the function rises steadily, so
    // this always converges, to the precision of a double in a few steps.
    double lo = 0, hi = 1;
    while (studentTDistribution(hi, df) < p && hi < 1e300) {
        lo = hi;
        hi *= 2;
    }
    double t = (lo + hi) / 2;
    for (int i = 0; i < 200; ++i) {
        const double f = studentTDistribution(t, df) - p;
        if (f == 0) return t;
        if (f < 0)
            lo = t;
        else
            hi = t;
        double next = t - f / studentTDensity(t, df);
        if (!(next > lo && next < hi)) next = (lo + hi) / 2;
        if (std::fabs(next - t) <= 1e-14 * std::max(1.0, std::fabs(t))) return next;
        t = next;
    }
    return t;
}

} // namespace analysis
