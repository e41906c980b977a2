// The PDF preview of the document viewer: the page view, the page line, the floating page
// toolbar and the page scroll indicator.
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <cmath>

#include "app/screens/shared/document_viewer_colors.h"
#include "app/screens/shared/document_viewer_screen.h"
#include "app/screens/shared/pdf_scroll_indicator.h"
#include "app/widgets/pdf_page_view.h"
#include "app/widgets/pdf_text_searcher.h"
#include "app/widgets/pdf_view_controller.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"

namespace nestova {

namespace {

// The integer nearest to x, halves away from zero.
int nearest(double x) { return int(std::lround(x)); }

// Selects the whole page number when the field is clicked.
class SelectAllOnClick : public QObject {
public:
    using QObject::QObject;

protected:
    // The selection is queued because this filter runs before the field handles the event itself,
    // and the field's own mouse handling could then undo a selection made here. The event is
    // passed on untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::FocusIn) {
            if (auto *field = qobject_cast<QLineEdit *>(watched)) {
                QMetaObject::invokeMethod(field, &QLineEdit::selectAll, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The floating page toolbar's pill: the card colour at 95 % opacity.
class FloatingBar : public QFrame {
public:
    // The colour comes as a function, asked at each paint, so the pill does not hold on to the
    // colour of an earlier theme.
    FloatingBar(std::function<QRgb()> color, QWidget *parent) : QFrame(parent), m_color(std::move(color)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = QColor::fromRgba(m_color());
        fill.setAlphaF(fill.alphaF() * 0.95);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 25, 25);
    }

private:
    std::function<QRgb()> m_color;
};

} // namespace

// Builds the page view and wires it before open() at the end, so that signals sent while the file
// opens find their handlers. It relies on loadFile having stored the bytes; without them an empty
// array is opened.
QWidget *DocumentViewerScreen::buildPdfViewer()
{
    auto *view = new PdfPageView;
    view->setObjectName(QStringLiteral("documentPdfView"));
    // The page scroll indicator stands for the vertical scroll bar.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pdfView = view;
    m_pdfController->attach(view);
    connect(view, &PdfPageView::loadFinished, this, [this](bool ok) {
        // For a PDF, loadFile just fetches the bytes, so a broken file shows up here, after the
        // load itself counted as done; with m_error set, redraw puts the failure view in place of
        // the pages.
        if (!ok) {
            m_error = QStringLiteral("Failed to load PDF");
            redraw();
        }
    });
    connect(view, &PdfPageView::ready, this, &DocumentViewerScreen::onPdfViewReady);
    connect(view, &PdfPageView::currentPageChanged, this, [this](int page) {
        if (page < 1)
            return;
        m_currentPage = page;
        redraw();
        syncPdfPageField(page);
    });
    if (m_pdfSearcher) {
        QPointer<PdfTextSearcher> searcher = m_pdfSearcher;
        view->setPageOverlay([searcher](QPainter &painter, const QRectF &page, int index) {
            if (searcher)
                searcher->paintPageHighlights(painter, page, index);
        });
    }
    view->open(m_bytes.value_or(QByteArray()), m_fileName);
    return view;
}

void DocumentViewerScreen::onPdfViewReady()
{
    // The count must be stored before redraw, since the page line needs a count above 0 and the
    // scroll indicator one above 1.
    m_pageCount = m_pdfController->pageCount();
    const int page = m_pdfController->pageNumber().value_or(1);
    m_currentPage = page;
    redraw();
    syncPdfPageField(page);
    initializePdfSearch();
}

void DocumentViewerScreen::jumpToPdfPage(int page, std::chrono::milliseconds duration)
{
    // Pages out of range are refused, not clamped, and a count of 0 refuses them all. The new page
    // is stored and drawn before the view moves, so the page line and the indicator answer at once
    // and do not wait for currentPageChanged.
    if (page < 1 || page > m_pageCount)
        return;
    if (page != m_currentPage) {
        m_currentPage = page;
        redraw();
    }
    syncPdfPageField(page);
    m_pdfController->goToPage(page, duration);
}

void DocumentViewerScreen::syncPdfPageField(int page)
{
    if (!m_pageField)
        return;
    const QString text = QString::number(page);
    // Text that already matches is left alone so that the cursor stays put while the user types; a
    // typed 07 is rewritten to 7. setText does not emit textEdited, so this cannot loop back into
    // goToTypedPdfPage.
    if (m_pageField->text() == text)
        return;
    m_pageField->setText(text);
    m_pageField->setCursorPosition(int(text.size()));
}

void DocumentViewerScreen::goToTypedPdfPage(const QString &text)
{
    bool ok = false;
    // Runs on each edit of the field: in a 20-page file, typing 1 and then 2 goes to page 1 and
    // then to page 12. Empty text, 0, a number too large for int or a page past the end leaves the
    // page as it is.
    const int page = text.toInt(&ok, 10);
    if (ok && page >= 1 && page <= m_pageCount)
        jumpToPdfPage(page);
}

QWidget *DocumentViewerScreen::buildPdfToolbar()
{
    const DocumentColors colors(documentTheme());
    // The bar is a child of m_body, outside the content's layout: placeOverlays gives it its place
    // and visibility, and clearContent has to delete it separately.
    auto *bar = new FloatingBar([this] { return DocumentColors(documentTheme()).card; }, m_body);
    bar->setObjectName(QStringLiteral("documentPdfToolbar"));
    auto *shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 2);
    bar->setGraphicsEffect(shadow);
    auto *outer = new QHBoxLayout(bar);
    outer->setContentsMargins(8, 6, 8, 6);
    // The controls scroll sideways when the window is too narrow for them.
    auto *scroller = new QScrollArea(bar);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // This stretch and its twin at the end keep the controls centred when there is room to spare.
    row->addStretch(1);
    auto addButton = [&](const QString &icon, const QString &name, auto action) {
        auto *button = new QToolButton(strip);
        button->setObjectName(name);
        setDocumentIcon(button, icon, DocumentIconRole::OnSurface, 24, colors);
        button->setAccessibleName(name);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, action);
        row->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("first_page"), QStringLiteral("firstPage"), [this] { jumpToPdfPage(1, kPageJump); });
    addButton(QStringLiteral("chevron_left"), QStringLiteral("previousPage"), [this] {
        if (m_currentPage > 1)
            jumpToPdfPage(m_currentPage - 1, kPageJump);
    });
    m_pageField = new QLineEdit(strip);
    m_pageField->setObjectName(QStringLiteral("documentPageField"));
    m_pageField->setFixedWidth(80);
    m_pageField->setAlignment(Qt::AlignCenter);
    m_pageField->setPlaceholderText(QStringLiteral("Page"));
    m_pageField->setInputMethodHints(Qt::ImhDigitsOnly);
    // Only digits get in; anything else is dropped as it is typed.
    m_pageField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pageField));
    m_pageField->installEventFilter(new SelectAllOnClick(m_pageField));
    connect(m_pageField, &QLineEdit::textEdited, this, &DocumentViewerScreen::goToTypedPdfPage);
    connect(m_pageField, &QLineEdit::returnPressed, this, [this] { goToTypedPdfPage(m_pageField->text()); });
    row->addWidget(m_pageField);
    addButton(QStringLiteral("chevron_right"), QStringLiteral("nextPage"), [this] {
        if (m_currentPage < m_pageCount)
            jumpToPdfPage(m_currentPage + 1, kPageJump);
    });
    addButton(QStringLiteral("last_page"), QStringLiteral("lastPage"), [this] {
        if (m_pageCount > 0)
            jumpToPdfPage(m_pageCount, kPageJump);
    });
    row->addStretch(1);
    scroller->setWidget(strip);
    scroller->setMinimumHeight(strip->sizeHint().height());
    outer->addWidget(scroller);
    m_pdfToolbar = bar;
    if (m_pageCount > 0)
        syncPdfPageField(m_currentPage);
    return bar;
}

// ---- scroll indicator ------------------------------------------------------------------------

double DocumentViewerScreen::indicatorTrackHeight() const { return m_indicator ? m_indicator->height() : 0; }

double DocumentViewerScreen::indicatorThumbHeight() const
{
    return PdfScrollIndicator::thumbHeight(indicatorTrackHeight(), m_pageCount);
}

double DocumentViewerScreen::indicatorThumbTop() const
{
    return PdfScrollIndicator::thumbTop(indicatorTrackHeight(), m_currentPage, m_pageCount);
}

void DocumentViewerScreen::setPdfScrollIndicatorPressed(bool pressed)
{
    // A new generation is taken even when the state does not change, so that a delayed release
    // still waiting from an earlier tap cannot end this press.
    m_pressGeneration.next();
    if (pressed != m_indicatorPressed) {
        m_indicatorPressed = pressed;
        redraw();
    }
}

void DocumentViewerScreen::releasePdfScrollIndicatorPress()
{
    const quint64 generation = m_pressGeneration.next();
    // The coroutine gets its values as parameters, which are copied into its frame; captures would
    // be lost with the temporary lambda during the wait. After the sleep it acts if the screen
    // still exists, no newer press or release has come and the press is still on.
    startDetached([](QPointer<DocumentViewerScreen> self, quint64 generation) -> QCoro::Task<> {
        co_await Clock::current().sleepFor(kIndicatorRelease);
        if (!self || !self->m_pressGeneration.isCurrent(generation) || !self->m_indicatorPressed)
            co_return;
        self->m_indicatorPressed = false;
        self->redraw();
    }(QPointer<DocumentViewerScreen>(this), generation));
}

void DocumentViewerScreen::jumpToTrackPosition(double y)
{
    const double height = indicatorTrackHeight();
    if (m_pageCount <= 0 || height <= 0)
        return;
    // Spreads the pages evenly over the track: with 11 pages and a height of 400, y = 200 gives
    // 0.5 * 10 + 1, page 6. The ends of the track are pages 1 and 11.
    const int page = nearest(std::clamp(y, 0.0, height) / height * (m_pageCount - 1)) + 1;
    jumpToPdfPage(page);
}

void DocumentViewerScreen::dragThumbToPosition(double y)
{
    const double height = indicatorTrackHeight();
    const double thumb = indicatorThumbHeight();
    if (m_pageCount <= 0 || height <= thumb)
        return;
    // The thumb's top moves over height - thumb, not the full height, so the last page is reached
    // when the thumb touches the end. With height 400, thumb 40, 10 pages and a grab offset of 10,
    // y = 190 gives top 180 and 180 / 360 * 9 = 4.5, which rounds to 5: page 6.
    const double grab = std::clamp(m_dragGrabOffset.value_or(thumb / 2), 0.0, thumb);
    const double top = std::clamp(y - grab, 0.0, height - thumb);
    const int page = nearest(top / (height - thumb) * (m_pageCount - 1)) + 1;
    jumpToPdfPage(page);
}

void DocumentViewerScreen::indicatorTapDown() { setPdfScrollIndicatorPressed(true); }

void DocumentViewerScreen::indicatorTapUp(double y)
{
    jumpToTrackPosition(y);
    releasePdfScrollIndicatorPress();
}

void DocumentViewerScreen::indicatorTapCancel() { releasePdfScrollIndicatorPress(); }

void DocumentViewerScreen::indicatorDragStart(double y)
{
    setPdfScrollIndicatorPressed(true);
    const double top = indicatorThumbTop();
    const double thumb = indicatorThumbHeight();
    // A grab on the thumb keeps its distance from the thumb's top, so the thumb does not jump
    // under the pointer; a start elsewhere on the track centres the thumb there. For a thumb of 40
    // at 100, y = 110 stores 10 and y = 300 stores 20.
    m_dragGrabOffset = (y >= top && y <= top + thumb) ? y - top : thumb / 2;
    dragThumbToPosition(y);
}

void DocumentViewerScreen::indicatorDragUpdate(double y) { dragThumbToPosition(y); }

void DocumentViewerScreen::indicatorDragEnd()
{
    // Unlike a tap, a drag ends its pressed look at once, without the delayed release.
    m_dragGrabOffset.reset();
    setPdfScrollIndicatorPressed(false);
}

} // namespace nestova
