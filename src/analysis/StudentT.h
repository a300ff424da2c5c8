#pragma once
// Student's t distribution, for the confidence intervals of the decay fits: its distribution
// function through the regularized incomplete beta function, and its quantiles by solving
// that function for t.
namespace analysis {

// The regularized incomplete beta function I_x(a, b), for a, b > 0 and 0 <= x <= 1; NaN
// outside.
double incompleteBeta(double x, double a, double b);

// P(T <= t) for Student's t with `df` degrees of freedom (df > 0).
double studentTDistribution(double t, double df);

// The density of Student's t at t.
double studentTDensity(double t, double df);

// The t with P(T <= t) = p, for 0 < p < 1 and df > 0; NaN outside. Two-sided 95 %:
// studentTQuantile(0.975, df).
double studentTQuantile(double p, double df);

} // namespace analysis
