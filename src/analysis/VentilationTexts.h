#pragma once
// The text forms of the ventilation figures, as people read them: the decays' table rows and
// the summary lines that the command line's text, the graph window's table and the report
// share. Numbers in the system's decimal separator, times as the program's date-time texts.
#include "analysis/Ventilation.h"

#include <QString>
#include <QStringList>

namespace analysis {

// The method, named, with the sources it follows.
QString methodText();
// The assumption every figure rests on.
QString assumptionText();
// How decays are found, with the options in force.
QString criteriaText(const VentilationOptions& options);

// Columns of a decay row: "#", "Start", "End", "Points", "C0 (ppm)", "Last (ppm)", "λ (1/h)",
// "95 % (1/h)", "R²", "Q (m³/h)", "Result".
QStringList decayHeaders();
enum DecayColumn {
    ColNumber,
    ColStart,
    ColEnd,
    ColPoints,
    ColC0,
    ColLast,
    ColLambda,
    ColInterval,
    ColR2,
    ColFlow,
    ColResult,
    DecayColumns
};
// Decay `index` (from 0) of the result as its row's texts; Q is "-" without a volume.
QStringList decayCells(const VentilationResult& result, size_t index);
// "accepted", or "rejected: " and why.
QString resultText(const Decay& decay);
// Why a decay was rejected ("R² 0.912 below 0.95"); empty when it was accepted.
QString rejectionReason(const Decay& decay);

// The outdoor level and where it came from: "450 ppm (given)", "420 ppm (default)", "412 ppm
// (estimated: the 5th percentile of 4320 readings)".
QString outdoorText(const VentilationResult& result);
// The summary, a line each: the outdoor level, the median air change rate (or why there is
// none), the outdoor air from the decays and from the steady state when the volume and the
// occupants are given (or what to give for them), the rebreathed fraction and the excess-CO2
// dose, and the assumption.
QStringList summaryLines(const VentilationResult& result);

// lambda with three decimals, "1.234"; R^2 with four.
QString lambdaText(double perHour);
QString r2Text(double r2);

} // namespace analysis
