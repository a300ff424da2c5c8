// The page painter's geometry: the rows a height holds, a table's rows spread over pages (each
// row once, in order, none in the footer's band), cells cut to their column or spanning the
// empty ones after them, and the footer's page numbers as a document of several parts numbers
// them. Pages are painted on a device that records each text and where it stands.
#include "core/DateTimeText.h"
#include "ui/report/PagePainter.h"
#include "ui/report/ReportWriter.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

namespace {
using namespace report;

// A text as drawn: its baseline's left end and its width.
struct Drawn {
    QString text;
    double x = 0, y = 0, width = 0;
    double right() const { return x + width; }
};

// Records the texts a painter draws; draws nothing else.
class RecordingEngine : public QPaintEngine {
  public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QPointF p = painter()->combinedTransform().map(at);
        texts.push_back({item.text(), p.x(), p.y(), item.width()});
    }
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }

    std::vector<Drawn> texts;
};

// A page in points, at 72 dots per inch as the PDF's.
class RecordingPage : public QPaintDevice {
  public:
    explicit RecordingPage(QSizeF size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<Drawn>& texts() const { return m_engine.texts; }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return int(m_size.width());
        case PdmHeight:
            return int(m_size.height());
        case PdmWidthMM:
            return int(m_size.width() * 25.4 / 72);
        case PdmHeightMM:
            return int(m_size.height() * 25.4 / 72);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return QPaintDevice::metric(m);
    }

  private:
    QSizeF m_size;
    mutable RecordingEngine m_engine;
};

// What `paint` draws on a page of `frame`.
std::vector<Drawn> painted(const PageFrame& frame, const std::function<void(PagePainter&)>& paint) {
    RecordingPage device(frame.size());
    QCPPainter painter(&device);
    PagePainter page(painter, frame);
    paint(page);
    painter.end();
    return device.texts();
}

const Drawn* find(const std::vector<Drawn>& texts, const QString& text) {
    for (const Drawn& d : texts)
        if (d.text == text) return &d;
    return nullptr;
}

TEST(PageGeometry, RowsFittingLeaveTheHeaderAndKeepAtLeastOne) {
    const struct {
        double height, row;
        int headerRows, rows;
    } cases[] = {
        {120, 12, 1, 9},    // ten rows' height: the header and nine
        {119.9, 12, 1, 8},  // a little less: one row fewer, never a row cut by the bottom
        {120, 11.25, 2, 8}, // 10.67 rows: a two-row header and eight
        {24, 12, 2, 1},     // only the header: still a row, so that a table moves on
        {-30, 12, 1, 1},    // no room at all
        {725, 12, 1, 59},   // an A4 page's days under their heading and note
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(rowsFitting(c.height, c.row, c.headerRows), c.rows);
    }
}

TEST(PageGeometry, RowPagesHoldEveryRowOnceInOrder) {
    const struct {
        size_t first, perPage, rows;
        int pages;
    } cases[] = {
        {5, 10, 0, 1},  {5, 10, 1, 1},  {5, 10, 5, 1},  {5, 10, 6, 2},
        {5, 10, 15, 2}, {5, 10, 16, 3}, {5, 10, 36, 5}, {0, 10, 1, 2},
        {0, 10, 10, 2}, {0, 10, 11, 3}, {1, 1, 3, 3},   {3, 1, 5, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "first " << c.first << ", per page " << c.perPage << ", rows " << c.rows);
        const RowPages pages{c.first, c.perPage};
        ASSERT_EQ(pages.pages(c.rows), c.pages);
        size_t next = 0;
        for (int page = 0; page < c.pages; ++page) {
            const RowSpan span = pages.on(page, c.rows);
            EXPECT_EQ(span.from, next) << "page " << page;
            EXPECT_LE(span.size(), page == 0 ? c.first : c.perPage) << "page " << page;
            // Only the first page may go without rows (a table that starts on the next one).
            if (page > 0) {
                EXPECT_GT(span.size(), 0u) << "page " << page;
            }
            next = span.to;
        }
        EXPECT_EQ(next, c.rows);
        EXPECT_EQ(pages.on(c.pages, c.rows).size(), 0u);
    }
}

// A table as the reports spread theirs: rows under a heading on the first page, then full
// pages; each row is drawn once, in order, and every page's table ends above the footer.
TEST(PagePainter, ATableOverPagesDrawsEachRowOnceAboveTheFooter) {
    const PageFrame frame(QPageSize::A4);
    Table table;
    table.columns = {{0.3, Qt::AlignLeft}, {0.7, Qt::AlignRight}};
    table.header = QStringList{"Row", "Value"};
    const double headingEnd = 300, h = table.rowHeight();
    const RowPages spread{size_t(rowsFitting(frame.bottom() - headingEnd, h, 1)),
                          size_t(rowsFitting(frame.bottom() - frame.top(), h, 1))};
    const size_t first = spread.first, per = spread.perPage;
    for (size_t rows : {size_t(1), first, first + 1, first + per, first + per + 1}) {
        SCOPED_TRACE(testing::Message() << rows << " rows");
        std::vector<QString> seen;
        for (int page = 0; page < spread.pages(rows); ++page) {
            const RowSpan span = spread.on(page, rows);
            Table t = table;
            for (size_t r = span.from; r < span.to; ++r)
                t.rows.push_back({QStringLiteral("row %1").arg(r), QString::number(r * 10)});
            const double top = page == 0 ? headingEnd : frame.top();
            double height = 0;
            const std::vector<Drawn> texts =
                painted(frame, [&](PagePainter& p) { height = p.table(top, t); });
            EXPECT_LE(top + height, frame.bottom()) << "page " << page;
            EXPECT_DOUBLE_EQ(height, double(t.rows.size() + 1) * h);
            EXPECT_NE(find(texts, "Row"), nullptr) << "no header on page " << page;
            for (const Drawn& d : texts)
                if (d.text.startsWith("row ")) {
                    seen.push_back(d.text);
                    EXPECT_LT(d.y, frame.bottom()) << d.text.toStdString();
                }
        }
        ASSERT_EQ(seen.size(), rows);
        for (size_t r = 0; r < rows; ++r)
            EXPECT_EQ(seen[r], QStringLiteral("row %1").arg(r));
    }
}

TEST(PagePainter, CellsAreCutToTheirColumnOrSpanTheEmptyOnesAfterThem) {
    const PageFrame frame(QPageSize::A4);
    const QString longName = QStringLiteral("A room whose name runs far past its column");
    Table t;
    t.columns = {
        {0.2, Qt::AlignLeft}, {0.2, Qt::AlignRight}, {0.2, Qt::AlignRight}, {0.4, Qt::AlignRight}};
    t.header = QStringList{"Room", "Mean", "Median", "Days"};
    t.rows = {{longName, "874", "800", "1 / 0"}, {"C", "no meter bound", "", "-"}};
    t.style.fitCells = true;
    const double w = frame.width(), left = frame.left();
    const std::vector<Drawn> fitted = painted(frame, [&](PagePainter& p) { p.table(100, t); });

    const Drawn* cut = nullptr;
    for (const Drawn& d : fitted)
        if (d.text.startsWith("A room")) cut = &d;
    ASSERT_NE(cut, nullptr);
    EXPECT_TRUE(cut->text.endsWith(QChar(0x2026))) << cut->text.toStdString();
    EXPECT_LE(cut->right(), left + 0.2 * w - t.style.padding + 0.5);
    // "no meter bound" spans its column and the empty one after it, centred there.
    const Drawn* why = find(fitted, "no meter bound");
    ASSERT_NE(why, nullptr);
    EXPECT_NEAR((why->x + why->right()) / 2, left + 0.4 * w, 1);
    ASSERT_NE(find(fitted, "-"), nullptr);
    EXPECT_NEAR(find(fitted, "-")->right(), left + w - t.style.padding, 1);

    // Without fitting, a cell is drawn whole and in its own column.
    t.style.fitCells = false;
    const std::vector<Drawn> whole = painted(frame, [&](PagePainter& p) { p.table(100, t); });
    ASSERT_NE(find(whole, longName), nullptr);
    ASSERT_NE(find(whole, "no meter bound"), nullptr);
    EXPECT_NEAR(find(whole, "no meter bound")->right(), left + 0.4 * w - t.style.padding, 1);
}

TEST(PagePainter, TheFooterNumbersThePageOfTheDocument) {
    const double made = DateTimeText::toDays(QDateTime(QDate(2026, 3, 9), QTime(14, 5, 30)));
    for (QPageSize::PageSizeId paper : {QPageSize::A4, QPageSize::Letter}) {
        const PageFrame frame(paper);
        const std::vector<Drawn> texts =
            painted(frame, [&](PagePainter& p) { p.footer(made, 4, 9); });
        const Drawn* number = find(texts, "Page 5 of 9");
        ASSERT_NE(number, nullptr);
        EXPECT_NEAR(number->right(), frame.left() + frame.width(), 0.5); // flush right
        EXPECT_GT(number->y, frame.bottom());
        EXPECT_LT(number->y, frame.size().height());
        bool told = false;
        for (const Drawn& d : texts)
            told = told || d.text.endsWith("report made " + DateTimeText::dateTime(made));
        EXPECT_TRUE(told);
    }
}

// A report's pages inside a larger document (as the rooms report holds each room's) carry the
// document's numbers, not their own.
TEST(PagePainter, AReportsPagesInADocumentAreNumberedAsItsPages) {
    ReportSource source;
    source.name = QStringLiteral("room A");
    const double start = DateTimeText::toDays(QDateTime(QDate(2026, 3, 9), QTime(8, 0)));
    for (int i = 0; i < 3 * 144; ++i)
        source.series.append(start + i / 144.0, float(600 + (i % 144) * 5), 45, 21);
    ReportRequest request;
    request.made = start + 3;
    request.paper = Paper::A4;
    auto pages = ReportPages::make(std::move(source), std::move(request));
    ASSERT_TRUE(bool(pages)) << pages.message().toStdString();
    const int count = (*pages)->pages();
    ASSERT_GE(count, 1);
    const PageFrame frame(QPageSize::A4);
    for (int page = 0; page < count; ++page) {
        const std::vector<Drawn> texts = painted(
            frame, [&](PagePainter& p) { (*pages)->paint(p.painter(), page, 3 + page, 12); });
        EXPECT_NE(find(texts, QStringLiteral("Page %1 of 12").arg(4 + page)), nullptr)
            << "page " << page;
        EXPECT_EQ(find(texts, QStringLiteral("Page %1 of %2").arg(page + 1).arg(count)), nullptr);
    }
}

} // namespace
