/*
 * Turns a finished ventilation analysis into the text shown to the user: a note on the method, the
 * criteria for a decay, a table with one row per decay, and the summary lines. Numbers go through
 * NumberText::fixed with set decimals (none for ppm, three for lambda, four for R^2), and times
 * through DateTimeText. summaryLines takes the thresholds, volume and occupants from the options
 * stored in the result, so its lines match the settings the analysis ran with. The helpers in the
 * unnamed namespace are local to this file.
 */
#include "analysis/VentilationTexts.h"

#include "core/DateTimeText.h"
#include "core/NumberText.h"

namespace analysis {

namespace {
// Levels in ppm are shown with no decimals.
QString ppmText(double v) {
    return NumberText::fixed(v, 0);
}

QString hoursText(double hours) {
    return NumberText::fixed(hours, 1) + QStringLiteral(" h");
}

QString generationText(double lps) {
    return NumberText::fixed(lps, 4) + QStringLiteral(" L/s");
}
} // namespace

// Air change rates are shown with three decimals, so a rate in thousandths per hour still shows.
QString lambdaText(double perHour) {
    return NumberText::fixed(perHour, 3);
}

QString r2Text(double r2) {
    return NumberText::fixed(r2, 4);
}

QString methodText() {
    return QStringLiteral(
        "Method: tracer-gas decay of the occupants' own CO2 (ASTM E741, ASTM D6245). After the "
        "room empties, C - outdoor falls as e^(-\u03BBt); \u03BB, the air changes per hour, is "
        "minus the slope of the least-squares line of ln(C - outdoor) over time, with a 95 % "
        "interval from the slope's standard error and Student's t (n - 2 degrees of freedom). "
        "Q = \u03BB\u00B7V; at a steady level, outdoor air per person q = "
        "10\u2076\u00B7G / (C - outdoor). Rebreathed fraction (C - outdoor) / 38,000 ppm "
        "(Rudnick & Milton 2003).");
}

QString assumptionText() {
    return QStringLiteral("These figures assume a well-mixed room and steady occupancy.");
}

// minSamples is shown as no less than 3, because fitDecay gives no fit with fewer than three
// points; a minSamples of 2 is shown as 3. The last .arg fills %3 and %4 in one pass, so text put
// in for %3 is never scanned again for markers.
QString criteriaText(const VentilationOptions& o) {
    return QStringLiteral("Decays: a fall of CO2 from %1 ppm or more above outdoor, fitted from "
                          "where the room empties, %2 readings or more, ending before the CO2 "
                          "is less than %3 ppm above outdoor or where it rises again; accepted "
                          "when R\u00B2 is %4 or more.")
        .arg(ppmText(o.minStartExcessPpm))
        .arg(std::max(o.minSamples, 3))
        .arg(ppmText(o.endExcessPpm), NumberText::fixed(MinR2, 2));
}

// These eleven headers are in the same order as the eleven cells of decayCells; a column added to
// one must be added to the other in the same place.
QStringList decayHeaders() {
    return {QStringLiteral("#"),
            QStringLiteral("Start"),
            QStringLiteral("End"),
            QStringLiteral("Points"),
            QStringLiteral("C0 (ppm)"),
            QStringLiteral("Last (ppm)"),
            QStringLiteral("\u03BB (1/h)"),
            QStringLiteral("95 % (1/h)"),
            QStringLiteral("R\u00B2"),
            QStringLiteral("Q (m\u00B3/h)"),
            QStringLiteral("Result")};
}

// An accepted decay gives an empty reason. The return after the switch covers a value outside the
// three enumerators, which the switch would otherwise leave without a return.
QString rejectionReason(const Decay& d) {
    switch (d.rejection) {
    case Rejection::None:
        return {};
    case Rejection::LowR2:
        return QStringLiteral("R\u00B2 %1 below %2")
            .arg(r2Text(d.fit.r2), NumberText::fixed(MinR2, 2));
    case Rejection::NotFalling:
        return QStringLiteral("the CO2 does not fall");
    }
    return {};
}

QString resultText(const Decay& d) {
    return d.accepted() ? QStringLiteral("accepted")
                        : QStringLiteral("rejected: ") + rejectionReason(d);
}

// index is zero-based and must be below r.decays.size(); the row number shown counts from 1. The
// interval cell shows the half-width as "± 0.120", and Q is "-" when the decay has no flow.
QStringList decayCells(const VentilationResult& r, size_t index) {
    const Decay& d = r.decays[index];
    return {QString::number(index + 1),
            DateTimeText::dateTime(d.start),
            DateTimeText::dateTime(d.end),
            QString::number(d.fit.points),
            ppmText(d.c0Ppm),
            ppmText(d.lastPpm),
            lambdaText(d.fit.lambdaPerHour),
            QStringLiteral("\u00B1 ") + lambdaText(d.fit.ci95),
            r2Text(d.fit.r2),
            d.flowM3h ? NumberText::fixed(*d.flowM3h, 1) : QStringLiteral("-"),
            resultText(d)};
}

// Given and default levels only name their source. An estimated level names the percentile and how
// many usable readings it came from, or says that there were none.
QString outdoorText(const VentilationResult& r) {
    if (r.outdoorSource == OutdoorSource::Given)
        return QStringLiteral("%1 ppm (given)").arg(ppmText(r.outdoorPpm));
    if (r.outdoorSource == OutdoorSource::Default)
        return QStringLiteral("%1 ppm (default)").arg(ppmText(r.outdoorPpm));
    if (r.usable == 0)
        return QStringLiteral("%1 ppm (no readings to estimate it from)")
            .arg(ppmText(r.outdoorPpm));
    return QStringLiteral("%1 ppm (estimated: the %2th percentile of %3 readings)")
        .arg(ppmText(r.outdoorPpm), NumberText::fixed(OutdoorPercentile, 0))
        .arg(r.usable);
}

QStringList summaryLines(const VentilationResult& r) {
    const VentilationOptions& o = r.options;
    QStringList lines;
    lines << QStringLiteral("Outdoor CO2: %1").arg(outdoorText(r));
    // Quartiles and range are added only with more than one accepted decay; with a single one they
    // would all equal the median. They are set whenever the median is, so they can be dereferenced
    // here.
    if (r.medianLambda) {
        QString rate =
            QStringLiteral("Air change rate: %1 per hour, the median of %2 accepted "
                           "%3")
                .arg(lambdaText(*r.medianLambda))
                .arg(r.accepted)
                .arg(r.accepted == 1 ? QStringLiteral("decay") : QStringLiteral("decays"));
        if (r.accepted > 1)
            rate += QStringLiteral(" (quartiles %1 to %2, range %3 to %4)")
                        .arg(lambdaText(*r.lowerQuartileLambda), lambdaText(*r.upperQuartileLambda),
                             lambdaText(*r.lowestLambda), lambdaText(*r.highestLambda));
        lines << rate;
    } else {
        lines << QStringLiteral("Air change rate: no decay found: %1.").arg(r.noDecayReason);
    }
    // L/s is m3/h divided by 3.6, since 1 m3/h is 1000 L over 3600 s: 90 m3/h shows as 25.0 L/s.
    if (o.volumeM3 && r.flowM3h) {
        QString flow =
            QStringLiteral("Outdoor air from the decays: Q = \u03BB\u00B7V = %1 "
                           "m\u00B3/h (%2 L/s) for %3 m\u00B3")
                .arg(NumberText::fixed(*r.flowM3h, 1), NumberText::fixed(*r.flowM3h / 3.6, 1),
                     NumberText::fixed(*o.volumeM3, 1));
        if (r.decayPerPersonLps)
            flow += QStringLiteral(", %1 L/s per person for %2 occupants")
                        .arg(NumberText::fixed(*r.decayPerPersonLps, 1))
                        .arg(*o.occupants);
        lines << flow;
    }
    if (o.occupants) {
        if (r.steadyPerPersonLps) {
            // Stretch times are in days, so each span is multiplied by 24: stretches of 0.05 and
            // 0.0625 days give 1.2 + 1.5 = 2.7 h.
            double hours = 0;
            for (const SteadyStretch& s : r.steady)
                hours += (s.end - s.start) * 24;
            // The room's total is the per-person flow times the occupants: 8.0 L/s each for 25
            // occupants gives 200.0 L/s. The multi-argument .arg calls fill neighbouring markers
            // together (%1 and %2, then %6 to %8).
            lines << QStringLiteral("Outdoor air at the steady state: %1 L/s per person (%2 L/s "
                                    "for %3 occupants); the CO2 levelled off at %4 ppm in %5 "
                                    "occupied %6 (%7); G = %8 per person, a seated adult")
                         .arg(NumberText::fixed(*r.steadyPerPersonLps, 1),
                              NumberText::fixed(*r.steadyPerPersonLps * *o.occupants, 1))
                         .arg(*o.occupants)
                         .arg(ppmText(*r.steadyMeanPpm))
                         .arg(r.steady.size())
                         .arg(r.steady.size() == 1 ? QStringLiteral("stretch")
                                                   : QStringLiteral("stretches"),
                              hoursText(hours), generationText(o.generationLps));
        } else {
            lines << QStringLiteral("Outdoor air at the steady state: no steady state was "
                                    "reached (no occupied hour or more, before the room "
                                    "emptied, whose CO2 had settled within 5 % of the "
                                    "excess)");
        }
    }
    // The hint appears when either the volume or the occupants is missing, even if the other was
    // given.
    if (!o.volumeM3 || !o.occupants)
        lines << QStringLiteral("Give the room's volume and the number of occupants for the "
                                "outdoor air flow and the figures per person.");
    // The occupied threshold shown is endExcessPpm, the same excess below which a decay ends.
    if (r.meanRebreathed)
        lines << QStringLiteral("Rebreathed fraction, a relative indicator of shared-air exposure "
                                "(not a probability of infection): %1 on average over %2 "
                                "occupied (CO2 %3 ppm or more above outdoor); excess-CO2 dose "
                                "%4 ppm\u00B7h")
                     .arg(NumberText::fixed(*r.meanRebreathed, 4), hoursText(r.occupiedHours),
                          ppmText(o.endExcessPpm), ppmText(r.excessDosePpmHours));
    else
        lines << QStringLiteral("Rebreathed fraction: no occupied time (CO2 %1 ppm or more above "
                                "outdoor)")
                     .arg(ppmText(o.endExcessPpm));
    // The assumption is always the last line, whatever figures came before it.
    lines << assumptionText();
    return lines;
}

} // namespace analysis
