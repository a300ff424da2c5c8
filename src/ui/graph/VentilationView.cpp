/*
 * Works out air changes per hour from the falls of CO2 in a graph window's chart and shows them in
 * and over that chart. Ventilation1Click checks that the active child is a TfrmGraph with a usable
 * CO2 reading, asks for the outdoor level, volume and occupants in TfrmVentilation (starting from
 * the room's figures or the saved settings), and passes the options to the chart's
 * VentilationView. That view, made once per chart by of() and placed below it, analyses the
 * chart's recorded points, fills its table and summary, and replots, so that its Curves layerable
 * draws each decay's fitted curve. The view remembers the point count and first X it analysed;
 * once the chart no longer matches them, the curves stop and the view hides itself.
 */
#include "ui/graph/VentilationView.h"

#include "analysis/VentilationTexts.h"
#include "core/Limits.h"
#include "core/RoomFields.h"
#include "files/TextFiles.h"
#include "ui/graph/Ugraph.h"
#include "ui/graph/chart/Chart.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/DialogService.h"
#include "ui/shell/Settings.h"
#include "ui/shell/Shell.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <qcustomplot.h>

using namespace analysis;

namespace {
const QString OutdoorKey = QStringLiteral("VentilationOutdoor");     // ppm; -1: estimate it
const QString VolumeKey = QStringLiteral("VentilationVolume");       // litres; 0: not given
const QString OccupantsKey = QStringLiteral("VentilationOccupants"); // 0: not given
const QString LayerName = QStringLiteral("ventilation");

const QColor AcceptedColor(0x00, 0xE5, 0xFF);
const QColor RejectedColor(0xFF, 0x78, 0x3C);
// The most rows the table is sized to show; more decays scroll inside the table.
constexpr int VisibleRows = 5;
} // namespace

// --- The inputs --------------------------------------------------------------------------------

VentilationInputs VentilationInputs::load(const Settings& settings) {
    VentilationInputs in;
    // A stored level is capped at limits::MaxOutdoorPpm, and a negative one means "estimate it",
    // leaving no level; when the key is missing the default level is used.
    const int outdoor = settings.readInt(OutdoorKey, int(core::DefaultOutdoorPpm));
    in.outdoorPpm = outdoor < 0
                        ? std::nullopt
                        : std::optional<double>(std::min(outdoor, int(limits::MaxOutdoorPpm)));
    // Only a stored key counts as told, so the default level read above is never reported as
    // given.
    in.outdoorGiven = settings.contains(OutdoorKey);
    // The volume is kept as whole litres: 2500 litres gives 2.5 m3; zero or less leaves it unset.
    if (const int litres = settings.readInt(VolumeKey, 0); litres > 0)
        in.volumeM3 = litres / 1000.0;
    if (const int people = settings.readInt(OccupantsKey, 0); people > 0) in.occupants = people;
    return in;
}

VentilationInputs VentilationInputs::ofRoom(const core::RoomFields& room) {
    VentilationInputs in;
    // A room without an outdoor level leaves it unset, which the dialog shows as estimating it
    // from the chart.
    in.outdoorPpm = room.outdoor;
    in.outdoorGiven = room.outdoor.has_value();
    in.volumeM3 = room.volume;
    in.occupants = room.occupants;
    return in;
}

void VentilationInputs::save(Settings& settings) const {
    // The default is not remembered as if it had been told.
    if (outdoorGiven || !outdoorPpm)
        settings.writeInt(OutdoorKey, outdoorPpm ? int(std::lround(*outdoorPpm)) : -1);
    // 2.5 m3 is written as 2500 litres; an unset volume or occupant count writes 0, which load
    // reads back as not given.
    settings.writeInt(VolumeKey, volumeM3 ? int(std::lround(*volumeM3 * 1000)) : 0);
    settings.writeInt(OccupantsKey, occupants.value_or(0));
}

VentilationOptions VentilationInputs::options() const {
    VentilationOptions o;
    o.outdoorPpm = outdoorPpm;
    // The level is passed on as told only when there is one, so an estimate is never marked as
    // given.
    o.outdoorGiven = outdoorGiven && outdoorPpm;
    o.volumeM3 = volumeM3;
    o.occupants = occupants;
    return o;
}

TfrmVentilation::TfrmVentilation(const VentilationInputs& inputs, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmVentilation"));
    setWindowTitle(QStringLiteral("Ventilation"));
    auto* form = new QFormLayout(this);
    auto* intro = new QLabel(QStringLiteral("The air changes per hour from the falls of CO2 in "
                                            "this chart, after the room empties."),
                             this);
    intro->setWordWrap(true);
    form->addRow(intro);

    edtOutdoor = new QSpinBox(this);
    edtOutdoor->setObjectName(QStringLiteral("edtOutdoor"));
    // The range starts at 1, so 0 ppm cannot be entered as an outdoor level.
    edtOutdoor->setRange(1, int(limits::MaxOutdoorPpm));
    edtOutdoor->setSuffix(QStringLiteral(" ppm"));
    // When estimating, the box still shows the default level, disabled.
    edtOutdoor->setValue(int(std::lround(inputs.outdoorPpm.value_or(core::DefaultOutdoorPpm))));
    m_outdoorGiven = inputs.outdoorGiven;
    // The value as first shown (after the spin box has held it within its range) is what inputs()
    // compares against to see whether the user changed it.
    m_shownOutdoor = edtOutdoor->value();
    form->addRow(QStringLiteral("&Outdoor CO2:"), edtOutdoor);
    chkEstimate =
        new QCheckBox(QStringLiteral("&Estimate it from the chart (its 5th percentile)"), this);
    chkEstimate->setObjectName(QStringLiteral("chkEstimate"));
    chkEstimate->setChecked(!inputs.outdoorPpm);
    edtOutdoor->setEnabled(inputs.outdoorPpm.has_value());
    // Only the enabled state follows the check box; inputs() reads the check box itself to decide
    // between a level and an estimate.
    connect(chkEstimate, &QCheckBox::toggled, edtOutdoor,
            [this](bool estimate) { edtOutdoor->setEnabled(!estimate); });
    form->addRow(QString(), chkEstimate);

    edtVolume = new QDoubleSpinBox(this);
    edtVolume->setObjectName(QStringLiteral("edtVolume"));
    edtVolume->setRange(0, limits::MaxVolume);
    edtVolume->setDecimals(1);
    edtVolume->setSuffix(QStringLiteral(" m\u00B3"));
    // At 0 the box shows "not given", and inputs() then leaves the volume unset.
    edtVolume->setSpecialValueText(QStringLiteral("not given"));
    edtVolume->setValue(inputs.volumeM3.value_or(0));
    form->addRow(QStringLiteral("Room &volume:"), edtVolume);

    edtOccupants = new QSpinBox(this);
    edtOccupants->setObjectName(QStringLiteral("edtOccupants"));
    edtOccupants->setRange(0, limits::MaxOccupants);
    edtOccupants->setSpecialValueText(QStringLiteral("not given"));
    edtOccupants->setValue(inputs.occupants.value_or(0));
    form->addRow(QStringLiteral("&People in the room:"), edtOccupants);
    auto* note = new QLabel(QStringLiteral("With the volume and the people, the outdoor air flow "
                                           "and the outdoor air per person are worked out too."),
                            this);
    note->setWordWrap(true);
    form->addRow(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->button(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

VentilationInputs TfrmVentilation::inputs() const {
    VentilationInputs in;
    in.outdoorPpm =
        chkEstimate->isChecked() ? std::nullopt : std::optional<double>(edtOutdoor->value());
    // The level shown at first stays the default unless it was told before or is changed.
    in.outdoorGiven = in.outdoorPpm && (m_outdoorGiven || edtOutdoor->value() != m_shownOutdoor);
    // Zero volume or zero people means not given, matching the boxes' special text.
    if (edtVolume->value() > 0) in.volumeM3 = edtVolume->value();
    if (edtOccupants->value() > 0) in.occupants = edtOccupants->value();
    return in;
}

// --- The curves over the chart --------------------------------------------------------------

// Each decay's fitted curve over its stretch, in the coordinates of the CO2 axis: accepted ones
// solid, rejected ones dashed, each with its row's number.
class VentilationView::Curves : public QCPLayerable {
  public:
    // The layerable goes on the LayerName layer, which the view's constructor makes before
    // creating it.
    Curves(VentilationView& view, QCustomPlot* plot)
        : QCPLayerable(plot, LayerName), m_view(view) {}

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, true, QCP::aeItems);
    }
    // Curves are clipped to the first axis rect so they do not spill over the axes; with no axis
    // rect the clip is empty.
    QRect clipRect() const override {
        QCPAxisRect* rect = parentPlot()->axisRectCount() ? parentPlot()->axisRect(0) : nullptr;
        return rect ? rect->rect() : QRect();
    }
    void draw(QCPPainter* painter) override {
        // draw runs on every replot, so hiding the view and replotting is enough to take the
        // curves away.
        if (m_view.isHidden()) return;
        if (!m_view.current()) {
            // The chart shows other readings now: the curves and the table go.
            QTimer::singleShot(0, &m_view, [view = &m_view] { view->hide(); });
            return;
        }
        const chart::ChartState& s = m_view.m_chart.model().state();
        // When the chart filters its subsets and subset 0 is not among those shown, no curve is
        // drawn.
        if (s.subsetsFiltered &&
            std::find(s.shownSubsets.begin(), s.shownSubsets.end(), 0) == s.shownSubsets.end())
            return; // the CO2 is not drawn
        QCPAxisRect* rect = parentPlot()->axisRectCount() ? parentPlot()->axisRect(0) : nullptr;
        if (!rect) return;
        QCPAxis* x = rect->axis(QCPAxis::atBottom);
        QCPAxis* y = rect->axis(QCPAxis::atLeft);
        // In the monochrome style every curve is drawn black, still told apart by solid and dashed
        // lines.
        const bool mono = s.viewingStyle == chart::ViewingStyle::Monochrome;
        const VentilationResult& r = m_view.m_result;
        QFont font = m_view.m_chart.font();
        font.setPixelSize(11);
        painter->setFont(font);
        const QFontMetricsF metrics(font);
        QRectF lastLabel;
        for (size_t k = 0; k < r.decays.size(); ++k) {
            const Decay& d = r.decays[k];
            const double from = x->coordToPixel(d.start), to = x->coordToPixel(d.end);
            // One step per 3 pixels of the stretch's width, between 2 and 400: a stretch 300 px
            // wide gets 100 steps, that is 101 points, so the polyline always has at least 3
            // points.
            const int steps = std::clamp(int(std::fabs(to - from) / 3), 2, 400);
            QPolygonF line;
            for (int i = 0; i <= steps; ++i) {
                const double t = d.start + (d.end - d.start) * i / steps;
                // Each point is the fit's ppm at time t against the result's outdoor level, mapped
                // through the bottom and left axes.
                line << QPointF(x->coordToPixel(t), y->coordToPixel(d.fit.ppmAt(t, r.outdoorPpm)));
            }
            const QColor color = mono           ? QColor(Qt::black)
                                 : d.accepted() ? AcceptedColor
                                                : RejectedColor;
            painter->setPen(QPen(color, d.accepted() ? 2.5 : 1.5,
                                 d.accepted() ? Qt::SolidLine : Qt::DashLine, Qt::RoundCap));
            painter->drawPolyline(line);
            // The row's number with lambda, above the curve's start; a line higher, or the
            // number alone, where the last label is in the way.
            const QString full =
                d.accepted()
                    ? QStringLiteral("%1: %2/h").arg(k + 1).arg(lambdaText(d.fit.lambdaPerHour))
                    : QStringLiteral("%1: rejected").arg(k + 1);
            // The full label is tried 6 px above the curve's start, then one and two font heights
            // higher, skipping any place that overlaps the previous label; if none fits, the bare
            // number gets the same three tries, and if that fails too the decay has no label. Only
            // the last label drawn is checked, and an empty rectangle at the start overlaps
            // nothing.
            for (const QString& text : {full, QString::number(k + 1)}) {
                bool placed = false;
                for (int up = 0; up < 3 && !placed; ++up) {
                    const QPointF at = line.first() + QPointF(4, -6 - up * metrics.height());
                    const QRectF box(at - QPointF(0, metrics.ascent()), metrics.size(0, text));
                    if (box.intersects(lastLabel)) continue;
                    painter->drawText(at, text);
                    lastLabel = box;
                    placed = true;
                }
                if (placed) break;
            }
        }
    }

  private:
    VentilationView& m_view;
};

// --- The table and the summary ---------------------------------------------------------------

VentilationView::VentilationView(chart::Chart& chart, QWidget* parent)
    : QWidget(parent), m_chart(chart) {
    setObjectName(QStringLiteral("pnlVentilation"));
    // The height is set by fitHeight; the Maximum policy keeps the layout from stretching the view
    // past it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    auto* title = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("<b>Ventilation</b> (CO2 decays, fitted curves "
                                              "drawn over the chart)"),
                               this);
    title->addWidget(caption, 1);
    btnClose = new QToolButton(this);
    btnClose->setObjectName(QStringLiteral("btnCloseVentilation"));
    btnClose->setText(QStringLiteral("\u00D7"));
    btnClose->setToolTip(QStringLiteral("Close the ventilation table and its curves"));
    btnClose->setAutoRaise(true);
    // Closing hides the view and replots, so Curves::draw finds it hidden and draws nothing.
    connect(btnClose, &QToolButton::clicked, this, [this] {
        hide();
        m_chart.plot()->replot();
    });
    title->addWidget(btnClose);
    layout->addLayout(title);

    // The table and the summary scroll together when the window is short.
    m_body = new QScrollArea(this);
    m_body->setObjectName(QStringLiteral("scrVentilation"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setWidgetResizable(true);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(m_body);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(2);
    m_body->setWidget(body);
    layout->addWidget(m_body);

    table = new QTableWidget(0, DecayColumns, body);
    table->setObjectName(QStringLiteral("tblVentilation"));
    table->setHorizontalHeaderLabels(decayHeaders());
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    // This row height is also what fitHeight and showResult size the table by.
    table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    bodyLayout->addWidget(table);

    lblSummary = new QLabel(body);
    lblSummary->setObjectName(QStringLiteral("lblVentilationSummary"));
    lblSummary->setWordWrap(true);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bodyLayout->addWidget(lblSummary);
    bodyLayout->addStretch(1);

    QCustomPlot* plot = chart.plot();
    // The layer is made once per plot: below an "annotations" layer when the plot has one, else
    // above the plot's current layer, since QCustomPlot takes a null layer as the current one.
    if (!plot->layer(LayerName)) {
        QCPLayer* below = plot->layer(QStringLiteral("annotations"));
        plot->addLayer(LayerName, below, below ? QCustomPlot::limBelow : QCustomPlot::limAbove);
    }
    // The plot owns the layerable; m_curves is a guarded pointer, so it becomes null if the plot
    // deletes it first.
    m_curves = new Curves(*this, plot);
}

VentilationView::~VentilationView() {
    // The chart may have gone first (taking its curves with it); otherwise they go now.
    delete m_curves.data();
}

// Returns the chart's one view, making it on the first call; null when the chart has no parent
// widget. Views are matched by the chart they belong to, so a holder with several charts gets one
// view for each.
VentilationView* VentilationView::of(chart::Chart& chart) {
    QWidget* holder = chart.parentWidget();
    if (!holder) return nullptr;
    for (VentilationView* v : holder->findChildren<VentilationView*>(Qt::FindDirectChildrenOnly))
        if (&v->m_chart == &chart) return v;
    auto* view = new VentilationView(chart, holder);
    // The view is placed right after the chart only when the holder's layout is a box layout;
    // otherwise it is just a child of the holder.
    if (auto* box = qobject_cast<QBoxLayout*>(holder->layout())) {
        // Below the chart, which keeps every height the table does not need.
        box->insertWidget(box->indexOf(&chart) + 1, view, 0);
        box->setStretchFactor(&chart, 1);
    }
    // The holder's resizes are watched so the view's height is refitted to them.
    holder->installEventFilter(view);
    // Hidden until analyse has a result to show.
    view->hide();
    return view;
}

bool VentilationView::eventFilter(QObject* watched, QEvent* event) {
    // The event is still handed to the base filter, so the holder receives its resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) fitHeight();
    return QWidget::eventFilter(watched, event);
}

void VentilationView::fitHeight() {
    const QWidget* holder = parentWidget();
    if (!holder) return;
    const QMargins m = layout()->contentsMargins();
    const int title = m.top() + m.bottom() + btnClose->sizeHint().height() + layout()->spacing();
    // All of it when there is room; else at least the header and a row, the rest scrolled.
    const int natural = title + m_body->widget()->sizeHint().height() + 2;
    const int usable = title + table->horizontalHeader()->sizeHint().height() +
                       table->verticalHeader()->defaultSectionSize() +
                       table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth() +
                       2;
    // The whole body when it fits in a third of the holder; else the larger of that third and the
    // header plus one row. Example: holder 600 tall, natural 400, usable 120 gives min(400,
    // max(200, 120)) = 200, and the body scrolls.
    setFixedHeight(std::min(natural, std::max(holder->height() / 3, usable)));
}

bool VentilationView::current() const {
    const chart::ChartModel& model = m_chart.model();
    // Only the point count and the first X are compared, so a chart with the same count and first
    // X but other later values still counts as current.
    return model.points() == m_points && (m_points == 0 || model.xData(0, 0) == m_firstX);
}

const VentilationResult& VentilationView::analyse(const VentilationOptions& options) {
    const chart::ChartModel& model = m_chart.model();
    const ChartPoints points =
        ChartPoints::fromCells(model.xCells(), model.yCells(), model.points());
    // The points after the first whose X is 0 were never recorded.
    const size_t n = size_t(std::find(points.x.begin(), points.x.end(), 0.0) - points.x.begin());
    // Recorded before the analysis so that the replot showResult triggers finds the view current.
    m_points = model.points();
    m_firstX = m_points > 0 ? model.xData(0, 0) : 0;
    showResult(analyseVentilation(
        {points.x.first(n), points.ppm.first(std::min(n, points.ppm.size())), {}}, options));
    return m_result;
}

void VentilationView::showResult(const VentilationResult& result) {
    m_result = result;
    table->setRowCount(int(result.decays.size()));
    for (size_t k = 0; k < result.decays.size(); ++k) {
        const QStringList cells = decayCells(result, k);
        const bool accepted = result.decays[k].accepted();
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            const bool left = c == ColStart || c == ColEnd || c == ColResult;
            item->setTextAlignment((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
            // Rejected decays are greyed to a brown, as their curves are dashed.
            if (!accepted) item->setForeground(QColor(0x90, 0x40, 0x20));
            table->setItem(int(k), c, item);
        }
    }
    table->resizeColumnsToContents();
    // Sized for one to VisibleRows rows: 8 decays give 5 rows with the rest scrolled; none still
    // sizes one row, but the table is then hidden.
    const int rows = std::clamp(int(result.decays.size()), 1, VisibleRows);
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height() +
                          rows * table->verticalHeader()->defaultSectionSize() +
                          table->horizontalScrollBar()->sizeHint().height() +
                          2 * table->frameWidth() + 2);
    table->setVisible(!result.decays.empty());
    lblSummary->setText(summaryLines(result).join(QLatin1Char('\n')));
    // The height is refitted only after the table height and summary text are set, since the
    // body's natural height depends on both; then the view is shown and the plot redrawn with the
    // curves.
    fitHeight();
    show();
    m_chart.plot()->replot();
}

// --- The command -----------------------------------------------------------------------------

VentilationCommands::VentilationCommands(const AppContext& context, Shell& shell, QObject* parent)
    : QObject(parent), m_ctx(context), m_shell(shell) {}

void VentilationCommands::Ventilation1Click() {
    auto* graph = qobject_cast<TfrmGraph*>(m_shell.activeChild());
    if (!graph) {
        // Ventilation works only on a graph window; any other active child, or none, gets a
        // message.
        m_ctx.dialogs.message(m_shell.shellWidget(), QString::fromLatin1(NoGraphText), QString(),
                              QMessageBox::Information);
        return;
    }
    const chart::ChartModel& model = graph->PESGraph1->model();
    const ChartPoints points =
        ChartPoints::fromCells(model.xCells(), model.yCells(), model.points());
    bool any = false;
    // The scan stops at the first point whose X is 0, as analyse does, and ends at the first
    // usable CO2 reading that has a ppm entry.
    for (int i = 0; i < points.count() && points.x[size_t(i)] != 0 && !any; ++i)
        any = size_t(i) < points.ppm.size() && usableCo2(points.ppm[size_t(i)]);
    if (!any) {
        m_ctx.dialogs.message(m_shell.shellWidget(), QString::fromLatin1(NoReadingsText), QString(),
                              QMessageBox::Information);
        return;
    }
    // A room's chart starts from the room's figures; what is told for it is not remembered
    // as the figures of every other chart.
    TfrmVentilation dialog(graph->room ? VentilationInputs::ofRoom(*graph->room)
                                       : VentilationInputs::load(m_ctx.settings),
                           m_shell.shellWidget());
    if (m_ctx.dialogs.exec(dialog) != QDialog::Accepted) return;
    const VentilationInputs inputs = dialog.inputs();
    // Only figures told for a chart without a room are kept as the saved defaults.
    if (!graph->room) inputs.save(m_ctx.settings);
    // of() gives no view when the chart has no parent widget, and then nothing is analysed.
    if (VentilationView* view = VentilationView::of(*graph->PESGraph1))
        view->analyse(inputs.options());
}
