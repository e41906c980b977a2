// Document text search: the bar, its status line, the matches of the text kinds and the PDF
// search with its highlights and navigation.
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/shared/document_text_view.h"
#include "app/screens/shared/document_viewer_colors.h"
#include "app/screens/shared/document_viewer_screen.h"
#include "app/utils/clock_animation.h"
#include "app/utils/text_matches.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/pdf_page_view.h"
#include "app/widgets/pdf_text_searcher.h"
#include "app/widgets/pdf_view_controller.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"

namespace nestova {

// Stacks the search bar over the content. The layouts take both widgets as children of the
// returned holder, which has no parent itself until the caller places it.
QWidget *DocumentViewerScreen::buildSearchableContent(QWidget *content)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildSearchBar());
    // The stretch of 1 gives the content the spare height, including the bar's share while the bar
    // is hidden.
    column->addWidget(content, 1);
    return holder;
}

// Builds the bar and stores its parts in members that syncSearchBar(), searchStatusText()'s
// callers and the highlight code use later. A second call points those members at the new widgets.
QWidget *DocumentViewerScreen::buildSearchBar()
{
    const DocumentColors colors(documentTheme());
    // The bar stands 16 from the sides and 12 from the top, in a margin of its own.
    auto *margin = new QWidget;
    margin->setObjectName(QStringLiteral("documentSearchMargin"));
    auto *marginLayout = new QVBoxLayout(margin);
    marginLayout->setContentsMargins(16, 12, 16, 4);
    auto *bar = new QFrame(margin);
    bar->setObjectName(QStringLiteral("documentSearchBar"));
    auto *shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 6);
    // The bar takes ownership of the effect. A widget holds one graphics effect at a time, so
    // setting another here would delete the shadow.
    bar->setGraphicsEffect(shadow);
    marginLayout->addWidget(bar);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(12, 4, 6, 4);
    column->setSpacing(0);

    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    auto *icon = new QLabel(bar);
    icon->setObjectName(QStringLiteral("documentSearchIcon"));
    setDocumentIcon(icon, QStringLiteral("search"), DocumentIconRole::Subtitle, 22, colors);
    first->addWidget(icon);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("documentSearchField"));
    m_searchField->setAccessibleName(QStringLiteral("document-search"));
    m_searchField->setProperty("key", QStringLiteral("document-search"));
    m_searchField->setPlaceholderText(QStringLiteral("Search document text"));
    m_searchField->setClearButtonEnabled(false);
    // textChanged also fires for changes made in code, unlike textEdited, which is how the clear
    // button's clear() reaches onSearchChanged().
    connect(m_searchField, &QLineEdit::textChanged, this, &DocumentViewerScreen::onSearchChanged);
    first->addWidget(m_searchField, 1);
    auto *clear = new QToolButton(bar);
    clear->setObjectName(QStringLiteral("documentSearchClear"));
    setDocumentIcon(clear, QStringLiteral("close"), DocumentIconRole::Subtitle, 20, colors);
    clear->setToolTip(QStringLiteral("Clear search"));
    clear->setAccessibleName(QStringLiteral("Clear search"));
    clear->setCursor(Qt::PointingHandCursor);
    // clear() on an empty field emits no signal, so that case calls the handler directly. A field
    // holding only spaces is not empty and takes the other branch.
    connect(clear, &QToolButton::clicked, this, [this] {
        // Emptying the field reports the empty text through the field's change.
        if (m_searchField->text().isEmpty())
            onSearchChanged(QString());
        else
            m_searchField->clear();
    });
    first->addWidget(clear);
    column->addLayout(first);

    m_searchSecondRow = new QWidget(bar);
    auto *second = new QHBoxLayout(m_searchSecondRow);
    // The bar's own left margin is 12, so 22 more starts the status text 34 from the bar's edge.
    second->setContentsMargins(34 - 12, 0, 0, 2);
    second->setSpacing(2);
    m_searchStatus = new ElidedLabel(QString(), 1, m_searchSecondRow);
    m_searchStatus->setObjectName(QStringLiteral("documentSearchStatus"));
    QFont statusFont = m_searchStatus->font();
    statusFont.setPixelSize(12);
    statusFont.setWeight(QFont::DemiBold);
    m_searchStatus->setFont(statusFont);
    m_searchStatus->setTextColor(colors.subtitle);
    second->addWidget(m_searchStatus, 1);
    // The captures by reference are fine because the lambda is called only inside this method. A
    // radius of 16 on a 32 pixel minimum size makes the buttons round.
    auto compact = [&](const QString &iconName, const QString &tip) {
        auto *button = new QToolButton(m_searchSecondRow);
        setDocumentIcon(button, iconName, DocumentIconRole::OnSurface, 20, colors);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("min-width: 32px; min-height: 32px; border-radius: 16px;"));
        second->addWidget(button);
        return button;
    };
    m_previousMatch = compact(QStringLiteral("keyboard_arrow_up"), QStringLiteral("Previous match"));
    m_nextMatch = compact(QStringLiteral("keyboard_arrow_down"), QStringLiteral("Next match"));
    connect(m_previousMatch, &QToolButton::clicked, this, &DocumentViewerScreen::goToPreviousSearchMatch);
    connect(m_nextMatch, &QToolButton::clicked, this, &DocumentViewerScreen::goToNextSearchMatch);
    column->addWidget(m_searchSecondRow);

    // Keeping the margin, not the frame, means that hiding the search also removes the spacing
    // around it. The starting visibility comes from m_showSearch, so a rebuilt bar agrees with the
    // current state.
    m_searchBar = margin;
    margin->installEventFilter(this);
    margin->setVisible(m_showSearch);
    return margin;
}

// Brings the bar in line with m_showSearch, the field and the match state. It does nothing before
// the bar exists, so kinds without a search bar can call it too.
void DocumentViewerScreen::syncSearchBar()
{
    if (!m_searchBar)
        return;
    m_searchBar->setVisible(m_showSearch);
    // A query of only spaces counts as none, the same rule the counting and highlighting use. The
    // status and arrows are then hidden with their old contents left in place.
    const bool hasText = m_searchField && !m_searchField->text().trimmed().isEmpty();
    m_searchSecondRow->setVisible(hasText);
    if (!hasText)
        return;
    const QString status = searchStatusText();
    m_searchStatus->setText(status);
    // The label may cut a long status short, so the tooltip carries the full text.
    m_searchStatus->setToolTip(status);
    bool hasMatches = false;
    // A PDF asks the searcher itself, so the arrows follow its present list rather than the copied
    // count.
    if (isPdfFile(m_kind))
        hasMatches = m_pdfSearcher && !m_pdfSearcher->matches().isEmpty();
    else
        hasMatches = m_matchCount >= 1;
    m_previousMatch->setVisible(hasMatches);
    m_nextMatch->setVisible(hasMatches);
}

// Text kinds show a position or "0 matches". A PDF shows progress while searching, then the
// position once a match is current, and otherwise only the total.
QString DocumentViewerScreen::searchStatusText() const
{
    if (!isPdfFile(m_kind)) {
        // The index counts from 0, so 1 is added for display: index 0 of 5 matches reads "1/5".
        if (m_matchCount > 0)
            return QStringLiteral("%1/%2").arg(m_currentMatch + 1).arg(m_matchCount);
        return QStringLiteral("0 matches");
    }
    if (!m_pdfSearcher)
        return QStringLiteral("0 matches");
    const qsizetype found = m_pdfSearcher->matches().size();
    if (m_pdfSearcher->isSearching()) {
        const std::optional<int> searched = m_pdfSearcher->searchedPageNumber();
        const std::optional<int> total = m_pdfSearcher->totalPageCount();
        if (searched && total && *total > 0) {
            // Converting to double first avoids integer division, and the test above rules out a
            // total of zero. With 3 of 8 pages searched and 5 matches, 37.5 rounds to 38 and the
            // text is "5 found - 38%".
            const double percent = std::clamp(double(*searched) / *total * 100.0, 0.0, 100.0);
            return QStringLiteral("%1 found - %2%").arg(found).arg(std::lround(percent));
        }
        return QStringLiteral("%1 found").arg(found);
    }
    // Matches can exist before one is current. In that case no position is claimed and the plain
    // count below is used.
    if (found >= 1 && m_pdfSearcher->currentIndex())
        return QStringLiteral("%1/%2").arg(*m_pdfSearcher->currentIndex() + 1).arg(found);
    if (found == 1)
        return QStringLiteral("1 match");
    return QStringLiteral("%1 matches").arg(found);
}

int DocumentViewerScreen::countTextMatches(const QString &content, const QString &query) const
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return 0;
    // The namespace is needed: inside the class the bare name finds this method, not the free
    // function with the same name.
    return int(nestova::countTextMatches(content, trimmed));
}

// Runs on each change of the field. The count uses the text passed in, but highlighting and
// scrolling read the field again, so a direct caller must pass what the field holds.
void DocumentViewerScreen::onSearchChanged(const QString &text)
{
    if (isPdfFile(m_kind)) {
        applyPdfSearch(text);
        redraw();
        return;
    }
    m_matchCount = countTextMatches(m_textContent.value_or(QString()), text);
    // Reset before the calls below, because the highlight code compares each match with
    // m_currentMatch. An index left from a longer list could leave no match marked as current.
    m_currentMatch = 0;
    redraw();
    applyTextHighlights();
    // Returns early for a blank query or no matches, so clearing the search leaves the scroll
    // position where it was.
    scrollToTextSearchMatch(0);
}

void DocumentViewerScreen::goToNextSearchMatch()
{
    if (isPdfFile(m_kind)) {
        // A click handler cannot await, so the coroutine runs detached and guards itself against
        // the screen's deletion.
        startDetached(goToNextPdfSearchMatch());
        return;
    }
    // Wraps from the last match to the first: with 5 matches, index 4 goes to 0. The test also
    // keeps the remainder from dividing by zero.
    if (m_matchCount > 0)
        goToSearchMatch((m_currentMatch + 1) % m_matchCount);
}

void DocumentViewerScreen::goToPreviousSearchMatch()
{
    if (isPdfFile(m_kind)) {
        startDetached(goToPreviousPdfSearchMatch());
        return;
    }
    // Index 0 is handled apart, because subtracting 1 would give -1, which goToSearchMatch()
    // ignores. With 5 matches it goes to 4.
    if (m_matchCount > 0)
        goToSearchMatch(m_currentMatch == 0 ? m_matchCount - 1 : m_currentMatch - 1);
}

void DocumentViewerScreen::goToSearchMatch(int index)
{
    if (index < 0 || index >= m_matchCount)
        return;
    // Must be set before the highlights are rebuilt, since they pick the current match's colour by
    // this index.
    m_currentMatch = index;
    redraw();
    applyTextHighlights();
    scrollToTextSearchMatch(index);
}

void DocumentViewerScreen::scrollToTextSearchMatch(int index)
{
    if (!m_textScroll || !m_textScroll->area() || m_matchCount <= 0 || !m_textContent || !m_searchField)
        return;
    const QString query = m_searchField->text().trimmed();
    if (query.isEmpty())
        return;
    // Searches the text again instead of keeping positions, so the cost of each jump grows with
    // the document's length.
    const QList<qsizetype> positions = findTextMatches(*m_textContent, query);
    // The index is checked against the fresh list, not the stored count. The empty text test
    // protects the division that follows.
    if (index < 0 || index >= positions.size() || m_textContent->isEmpty())
        return;
    // A proportional estimate: a match a third of the way through the text scrolls a third down.
    const double fraction = double(positions.at(index)) / double(m_textContent->size());
    // A match at character 500 of 2000 with a maximum extent of 1200 gives 0.25 and a target of
    // 300. The fraction counts characters, not lines, so the match may land some way from the top
    // of the view.
    const double target = std::clamp(fraction * m_textScroll->maxExtent(), m_textScroll->minExtent(), m_textScroll->maxExtent());
    // Created once and connected once. Connecting on every jump would add a handler each time, and
    // each would set the scroll bar on every tick.
    if (!m_textScrollAnimation) {
        m_textScrollAnimation = new ClockAnimation(m_textArea);
        m_textScrollAnimation->setEasingCurve(QEasingCurve(QEasingCurve::OutQuad));
        QPointer<QScrollArea> area = m_textArea;
        connect(m_textScrollAnimation, &ClockAnimation::ticked, this, [this, area](double eased) {
            // The scroll bar takes whole numbers, so the interpolated offset is rounded. Going
            // from 100 to 300 at an eased value of 0.5 gives 200.
            if (area)
                area->verticalScrollBar()->setValue(int(std::lround(m_textScrollFrom + (m_textScrollTo - m_textScrollFrom) * eased)));
        });
    }
    // Starts from the present offset, so a jump made during another one continues from where the
    // view stands.
    m_textScrollFrom = m_textScroll->offset();
    m_textScrollTo = target;
    m_textScrollAnimation->start(kTextMatchScroll);
}

// Cuts the content into alternating plain and matched pieces. For "a cat, a cap" and the query
// "ca" the matches start at 2 and 9, giving "a ", "ca", "t, a ", "ca" and "p".
QList<DocumentViewerScreen::TextSpan> DocumentViewerScreen::buildHighlightedTextSpans(const QString &content,
                                                                                     const QString &searchText) const
{
    const QString query = searchText.trimmed();
    if (query.isEmpty())
        return {TextSpan{content, std::nullopt}};
    const CampusPalette palette;
    QList<TextSpan> spans;
    qsizetype from = 0;
    int index = 0;
    // Relies on positions in rising order and at least one query length apart; overlapping ones
    // would repeat text and shift later offsets.
    for (const qsizetype at : findTextMatches(content, query)) {
        // Skips the plain piece when a match begins the content or directly follows another match,
        // so no empty span is added there.
        if (at > from)
            spans.append(TextSpan{content.mid(from, at - from), std::nullopt});
        spans.append(TextSpan{content.mid(at, query.size()), index == m_currentMatch ? palette.currentSearchMatch() : palette.searchMatch()});
        from = at + query.size();
        ++index;
    }
    // Adds the tail after the last match. Empty content still yields one empty span, so the result
    // is not an empty list.
    if (from < content.size() || spans.isEmpty())
        spans.append(TextSpan{content.mid(from), std::nullopt});
    return spans;
}

void DocumentViewerScreen::applyTextHighlights()
{
    if (!m_textView || !m_textContent)
        return;
    const QString query = m_searchField ? m_searchField->text() : QString();
    QList<DocumentTextView::Highlight> highlights;
    qsizetype at = 0;
    for (const TextSpan &span : buildHighlightedTextSpans(*m_textContent, query)) {
        if (span.background)
            highlights.append({int(at), int(span.text.size()), *span.background});
        // Plain spans advance the offset too. In "a cat, a cap" the highlights for "ca" become
        // start 2 and start 9, each of length 2.
        at += span.text.size();
    }
    // Called even with an empty list, which is how a cleared query removes the earlier colours.
    m_textView->setHighlights(highlights, CampusPalette().onSearchMatch());
}

// ---- PDF -------------------------------------------------------------------------------------

void DocumentViewerScreen::initializePdfSearch()
{
    // Makes repeated calls harmless: a second searcher would bring a second connection and replace
    // the page overlay.
    if (m_pdfSearcher)
        return;
    auto *searcher = new PdfTextSearcher(m_pdfController, this);
    connect(searcher, &PdfTextSearcher::changed, this, &DocumentViewerScreen::onPdfSearchChanged);
    m_pdfSearcher = searcher;
    if (m_pdfView) {
        // The view keeps the overlay function, which may be called after the searcher is gone. The
        // guarded pointer then simply paints nothing.
        QPointer<PdfTextSearcher> guard = searcher;
        m_pdfView->setPageOverlay([guard](QPainter &painter, const QRectF &page, int index) {
            if (guard)
                guard->paintPageHighlights(painter, page, index);
        });
    }
    redraw();
    // Text typed before the searcher existed was dropped by applyPdfSearch(), so the field's query
    // is started here.
    if (m_searchField && !m_searchField->text().trimmed().isEmpty())
        applyPdfSearch(m_searchField->text(), true);
}

void DocumentViewerScreen::applyPdfSearch(const QString &text, bool searchImmediately)
{
    if (!m_pdfSearcher)
        return;
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        // Matches do not come back from this call; they arrive through the changed signal, and
        // onPdfSearchChanged() then updates the count.
        m_pdfSearcher->startTextSearch(trimmed, searchImmediately);
        return;
    }
    m_pdfSearcher->resetTextSearch();
    m_matchCount = 0;
    redraw();
}

void DocumentViewerScreen::onPdfSearchChanged()
{
    if (!m_pdfSearcher)
        return;
    m_matchCount = int(m_pdfSearcher->matches().size());
    redraw();
}

QCoro::Task<> DocumentViewerScreen::goToNextPdfSearchMatch()
{
    if (!m_pdfSearcher || m_pdfSearcher->matches().isEmpty())
        co_return;
    const std::optional<int> current = m_pdfSearcher->currentIndex();
    // With no current match the first is chosen. Otherwise the index wraps, so 4 of 5 goes to 0.
    const int index = current ? (*current + 1) % int(m_pdfSearcher->matches().size()) : 0;
    QPointer<DocumentViewerScreen> self(this);
    auto going = m_pdfSearcher->goToMatchOfIndex(index);
    co_await std::move(going);
    // The screen may have been deleted during the await. Nothing of it may be touched before this
    // test, not even m_pdfSearcher.
    if (!self)
        co_return;
    auto centring = centerPdfSearchMatch(index);
    co_await std::move(centring);
}

QCoro::Task<> DocumentViewerScreen::goToPreviousPdfSearchMatch()
{
    if (!m_pdfSearcher || m_pdfSearcher->matches().isEmpty())
        co_return;
    const std::optional<int> current = m_pdfSearcher->currentIndex();
    const int count = int(m_pdfSearcher->matches().size());
    // Without a current match, or at the first, it goes to the last: index 4 of 5.
    const int index = (!current || *current == 0) ? count - 1 : *current - 1;
    QPointer<DocumentViewerScreen> self(this);
    auto going = m_pdfSearcher->goToMatchOfIndex(index);
    co_await std::move(going);
    if (!self)
        co_return;
    auto centring = centerPdfSearchMatch(index);
    co_await std::move(centring);
}

QCoro::Task<> DocumentViewerScreen::centerPdfSearchMatch(int index)
{
    // The list is tested afresh because callers chose the index before an await, and a new query
    // may have shortened it since.
    if (!m_pdfSearcher || !m_pdfController->isReady() || index < 0 || index >= m_pdfSearcher->matches().size())
        co_return;
    QPointer<DocumentViewerScreen> self(this);
    // Copied, not referenced, because the list can change while the bounds are being measured and
    // the page number is needed afterwards.
    const PdfTextSearcher::Match match = m_pdfSearcher->matches().at(index);
    auto measuring = m_pdfSearcher->matchBounds(index);
    const std::optional<QRectF> bounds = co_await std::move(measuring);
    // The earlier readiness test no longer counts after the await, so it is repeated. Missing
    // bounds leave the view where the searcher put it.
    if (!self || !bounds || !m_pdfController->isReady())
        co_return;
    // The bounds are relative to their page, so they are converted to the controller's coordinates
    // before the centre is taken.
    const QRectF rect = m_pdfController->calcRectForRectInsidePage(match.pageNumber, *bounds);
    m_pdfController->goToOffset(m_pdfController->calcOffsetCentering(rect.center()), std::chrono::milliseconds(200));
    m_pdfController->setCurrentPageNumber(match.pageNumber);
}

} // namespace nestova
