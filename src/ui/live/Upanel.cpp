#include "ui/live/Upanel.h"

#include "live/DisplayGlyphs.h"
#include "live/PanelKeys.h"
#include "ui/shell/AppContext.h"
#include "ui/shell/AppState.h"
#include "ui/shell/Shell.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <utility>

namespace {

const QColor Ink(0x1C, 0x22, 0x1E);

QFont pixelFont(const QString& family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

} // namespace

// ---- KeyArea ------------------------------------------------------------------------------

KeyArea::KeyArea(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void KeyArea::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_pressed = true;
}

void KeyArea::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    const bool second = m_inDoubleClick;
    m_inDoubleClick = false;
    // The second release of a double click is not a click of its own.
    if (!second && rect().contains(e->position().toPoint())) emit clicked();
}

void KeyArea::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_inDoubleClick = true;
    emit doubleClicked();
}

// ---- PanelPicture -------------------------------------------------------------------------

void PanelPicture::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit dragStarted(e->globalPosition().toPoint());
}

void PanelPicture::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) emit dragged(e->globalPosition().toPoint());
}

// ---- TfrmPanel ----------------------------------------------------------------------------

TfrmPanel::TfrmPanel(const AppContext& context, Shell& shell, std::function<bool()> blinkUnderWay)
    : m_ctx(context), m_shell(shell), m_blinkUnderWay(std::move(blinkUnderWay)) {
    setupUi(this);
    m_remembered.fill(0xFF);
    finishForm();

    // Opaque: nothing behind the picture needs painting.
    imgPanel->setAttribute(Qt::WA_OpaquePaintEvent);
    connect(imgPanel, &PanelPicture::dragStarted, this, [this](QPoint global) {
        if (QWidget* f = frame()) m_dragOffset = global - f->pos();
    });
    connect(imgPanel, &PanelPicture::dragged, this, [this](QPoint global) {
        if (QWidget* f = frame()) f->move(global - m_dragOffset);
    });

    connect(btnMMA, &KeyArea::clicked, this, &TfrmPanel::btnMMAClick);
    connect(btnMMA, &KeyArea::doubleClicked, this, &TfrmPanel::btnMMADblClick);
    connect(btnBackLight, &KeyArea::clicked, this, &TfrmPanel::btnBackLightClick);
    connect(btnHOLD, &KeyArea::clicked, this, &TfrmPanel::btnHOLDClick);
    connect(btnCF, &KeyArea::clicked, this, &TfrmPanel::btnCFClick);
    connect(btnREC, &KeyArea::clicked, this, &TfrmPanel::btnRECClick);
    // btnSET sends nothing.

    // Without a caption the window is closed from the keyboard, as any child window.
    setFocusPolicy(Qt::StrongFocus);
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this);
    closeKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeKey, &QShortcut::activated, this, [this] {
        if (QMdiSubWindow* f = frame()) f->close();
    });
}

void TfrmPanel::finishForm() {
    // The display's lettering in pixel sizes (a form holds point sizes only), in the display's
    // ink; each text then takes the size it needs in the font found.
    const QFont legend = pixelFont(QStringLiteral("DejaVu Sans"), 11, true);
    const QFont hiLo = pixelFont(QStringLiteral("Arial"), 17, true);
    const struct {
        QLabel* label;
        QFont font;
        QColor color;
    } lettering[] = {
        {lblppm, legend, Ink},
        {lblRH, legend, Ink},
        {lblPercent, pixelFont(QStringLiteral("DejaVu Sans"), 14, true), Ink},
        {lblm, legend, Ink},
        {lblft, legend, Ink},
        {lblhPa, legend, Ink},
        {lblCAL, legend, Ink},
        {Label7, legend, Ink},
        {lblHi, hiLo, Ink},
        {lblLO, hiLo, Ink},
        {lblMIN, legend, Ink},
        {lblMAX, legend, Ink},
        {lblAVG, legend, Ink},
        {lblNoConnection, pixelFont(QStringLiteral("MS Sans Serif"), 20, false), Qt::red},
    };
    for (const auto& [label, font, color] : lettering) {
        label->setFont(font);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
        label->adjustSize();
    }

    // Digits are blank until the first reading.
    ppmD = {ppmD0, ppmD1, ppmD2, ppmD3, ppmD4};
    RHD = {RHD1, RHD2, RHD3, RHD4};
    T1D = {T1D1, T1D2, T1D3, T1D4};
    const QPixmap& blank = m_shell.digitBitmap(GlyphBlank);
    for (QLabel* digit :
         {ppmD0, ppmD1, ppmD2, ppmD3, ppmD4, RHD1, RHD2, RHD3, RHD4, T1D1, T1D2, T1D3, T1D4})
        digit->setPixmap(blank);

    // Annunciators are lit by readings; the rest of the display never is.
    for (QLabel* l :
         {imgAutoOff, imgSET,  imgDewPoint, imgwetBULB, lblm,    lblft,   lblhPa, lblCAL,
          imgHOLD,    imgREC,  imgFULL,     imgAlarm,   lblHi,   lblLO,   lblMIN, lblMAX,
          lblAVG,     imgSTEL, imgTWA,      imgBat3,    imgBat2, imgBat1, imgBat0})
        l->hide();
}

TfrmPanel::~TfrmPanel() = default;

QMdiSubWindow* TfrmPanel::frame() const {
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

void TfrmPanel::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!e->spontaneous()) FormShow();
}

void TfrmPanel::FormShow() {
    m_remembered.fill(0xFF);
}

bool TfrmPanel::FormCloseQuery() {
    // Let a blink that is under way finish before the window goes.
    for (int i = 0; i < 1000 && m_blinkUnderWay(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return true;
}

void TfrmPanel::closeEvent(QCloseEvent* e) {
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

void TfrmPanel::FormClose() {
    if (m_ctx.state.frontPanel == this) m_ctx.state.frontPanel = nullptr;
    m_shell.setViewChecked(Shell::View::ControlPanel, false);
    // The frame is freed on close and takes this window with it.
    if (QMdiSubWindow* f = frame(); f && !f->testAttribute(Qt::WA_DeleteOnClose)) deleteLater();
}

void TfrmPanel::setDigit(int position, QLabel* image, int glyph) {
    if (m_remembered[position] == glyph) return;
    image->setPixmap(m_shell.digitBitmap(safeGlyph(glyph)));
    m_remembered[position] = static_cast<uint8_t>(glyph);
    ++m_digitImageChanges;
}

void TfrmPanel::PaintPanel(const LiveReading& r) {
    // Battery: a reply without a battery bit leaves the symbols as they are.
    if (r.batteryReported) {
        QLabel* const bats[4] = {imgBat0, imgBat1, imgBat2, imgBat3};
        for (int i = 0; i < 4; ++i)
            bats[i]->setVisible(i == r.batteryLevel);
    }

    imgT1C->setVisible(!r.fahrenheit);
    imgT1F->setVisible(r.fahrenheit);
    imgAlarm->setVisible(r.alarm);
    lblHi->setVisible(r.alarmHigh);
    lblLO->setVisible(r.alarmLow);
    if (!r.memoryFull) { // otherwise REC and FULL blink
        imgREC->setVisible(r.meterRecording);
        imgFULL->setVisible(false);
    }
    imgHOLD->setVisible(r.hold);
    if (!r.allModes) { // otherwise the mode indicators blink together
        lblMIN->setVisible(r.showMin);
        lblMAX->setVisible(r.showMax);
        imgSTEL->setVisible(r.showStel);
        imgTWA->setVisible(r.showTwa);
    }

    const std::array<int, 13> glyphs = displayGlyphs(r);
    for (int i = 0; i < 5; ++i)
        setDigit(i, ppmD[i], glyphs[i]);
    for (int i = 0; i < 4; ++i)
        setDigit(5 + i, RHD[i], glyphs[5 + i]);
    for (int i = 0; i < 4; ++i)
        setDigit(9 + i, T1D[i], glyphs[9 + i]);
}

void TfrmPanel::blinkModes(bool on) {
    for (QLabel* l : {lblMAX, lblMIN, lblAVG, imgSTEL, imgTWA})
        l->setVisible(on);
}

void TfrmPanel::blinkMemoryFull(bool on) {
    imgREC->setVisible(on);
    imgFULL->setVisible(on);
}

void TfrmPanel::btnMMAClick() {
    pressKey('M');
}
void TfrmPanel::btnMMADblClick() {
    pressKey('N');
}
void TfrmPanel::btnBackLightClick() {
    pressKey('B');
}
void TfrmPanel::btnHOLDClick() {
    pressKey('H');
}
void TfrmPanel::btnCFClick() {
    pressKey('C');
}
void TfrmPanel::btnRECClick() {
    pressKey('E');
}

void TfrmPanel::pressKey(uint8_t letter) {
    Exchange& ex = m_ctx.exchange;
    // The window may close during the pause below, or before a deferred key gets its turn.
    QPointer<TfrmPanel> self(this);
    ex.runExclusive([self, letter, &ex] {
        if (!self) return;
        Frame& f = self->m_frame;
        f[0] = 0x02;
        f[1] = letter;
        f[2] = 0x00;
        f[3] = 0x00;
        f[6] = 0x03;
        const int code = panelKeyExchange(ex.transport(), f);
        self->m_lastKeyResult = code;
        // No second attempt and no message: the pause only lets the meter recover before
        // polling resumes.
        if (code != KeyOk) ex.delay(300);
    });
}
