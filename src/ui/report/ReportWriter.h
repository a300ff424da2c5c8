#pragma once
// The air quality report: a PDF document (vector, fonts embedded, A4 or Letter as the locale's
// paper) of a source's readings, with its charts drawn by the program's chart component, the
// figures, and a day-by-day table when the readings span several days; or its first page as a
// PNG picture.
#include "analysis/Ventilation.h"
#include "core/Result.h"
#include "report/ReportSource.h"
#include "report/Rules.h"
#include "report/Thresholds.h"

#include <QPageSize>
#include <QString>
#include <memory>
#include <optional>

class QIODevice;
class QCPPainter;

namespace report {

enum class Paper { Locale, A4, Letter };

// The paper of the locale's LC_PAPER: Letter for 216 x 279 mm, A4 for anything else.
QPageSize::PageSizeId localePaper();
QPageSize::PageSizeId paperForSize(int widthMm, int heightMm);

struct ReportRequest {
    QString title; // empty: "Air quality report"
    ThresholdScheme scheme;
    double made = 0; // when the report was made (date-time); 0: now
    Paper paper = Paper::Locale;
    // The ventilation section's outdoor level, room and occupants.
    analysis::VentilationOptions ventilation;
    // A published rule to judge the occupied hours by: pages with its wording, a row a day
    // and the period's summary, after the rest.
    std::optional<RulePreset> rule;
    RuleOptions ruleOptions;
};

constexpr const char* DefaultTitle = "Air quality report";
// Why a source without readings gets no report.
constexpr const char* NoSamplesText = "no samples to report";
// Longer titles are cut: the heading keeps to its lines.
constexpr int MaxTitleLength = 120;
// A document's title: the one asked for, cut to MaxTitleLength, or `fallback` (DefaultTitle,
// RoomsDefaultTitle).
QString documentTitle(const QString& asked, const char* fallback);
// Resolution of the PNG picture of the first page.
constexpr int PictureDpi = 150;

// Pages the report of this source takes.
int pageCount(const ReportSource& source, const ReportRequest& request);

// Writes the PDF into an open device. False when the device failed.
bool writePdf(QIODevice& device, const ReportSource& source, const ReportRequest& request);
// Writes the report (PDF), or its first page as a PNG picture, into an open device.
core::Result<void> writeReport(QIODevice& device, bool png, const ReportSource& source,
                               const ReportRequest& request);
// Writes the report into a .pdf file, or its first page into a .png file (by the name's
// extension), replacing the file only when the whole of it was written.
core::Result<void> writeReport(const QString& fileName, const ReportSource& source,
                               const ReportRequest& request);

// A report analysed and laid out, for a document that holds several (the rooms report): its
// pages painted one at a time, numbered as pages of the whole document. It keeps what its pages
// show, not the readings.
class ReportPages {
  public:
    // An error says why there are none (no samples to report, a source that could not be
    // read).
    static core::Result<std::unique_ptr<ReportPages>> make(ReportSource source,
                                                           ReportRequest request);
    ~ReportPages();
    ReportPages(const ReportPages&) = delete;
    ReportPages& operator=(const ReportPages&) = delete;

    int pages() const;
    QPageSize::PageSizeId pageId() const;
    const Figures& figures() const;
    const std::optional<RuleResult>& rule() const;
    const analysis::VentilationResult& ventilation() const;
    // Page `page` (from 0) of this report as page `number` (from 0) of a document of `total`.
    void paint(QCPPainter& painter, int page, int number, int total);

  private:
    ReportPages();
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace report
