/*
 * Declares the widget that previews one document and holds the state its parts share. A loader
 * passed to the constructor supplies the bytes, and the kind taken from the file name decides
 * which group of members applies: text, sheets, PDF or image. Public methods change the state
 * first, then bring the widgets in line through redraw() and the sync and highlight helpers.
 * Search has common entry points that branch on the kind: text matches are counted and coloured by
 * the screen, while PDF queries go to a searcher object that reports back by signal. Views that
 * may be taken down before the screen sit in QPointers, so code tests them for null before use.
 */
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include <QScrollArea>
#include <QTableView>

#include "app/screens/shared/document_text_view.h"
#include "app/screens/shared/pdf_scroll_indicator.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/pdf_page_view.h"
#include "app/widgets/pdf_text_searcher.h"
#include "engine/async/generation.h"
#include "engine/theme/material_theme.h"

// Types held in plain pointers need only these declarations. The types in QPointer members whose
// inline getters return a raw pointer have their headers included above, because QPointer casts
// down from QObject and needs the complete type for that.
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QToolButton;
class QHBoxLayout;

namespace nestova {

class AppBar;
class BusyAction;
class CampusScrollController;
class ClockAnimation;
class DocumentTextView;
class ElidedLabel;
class FailureView;
class PdfPageView;
class PdfScrollIndicator;
class PdfTextSearcher;
class PdfViewController;
class SheetTableModel;

// One worksheet as the viewer shows it.
struct SpreadsheetSheet {
    QString name;
    // One list of cells per row. The type does not force rows to the same length, so check a row's
    // size before indexing a column.
    QList<QStringList> rows;
    // Compares the name and each cell in order, so two sheets with equal cells but different names
    // differ.
    bool operator==(const SpreadsheetSheet &) const = default;
};

// The full-page, read-only preview of a file (a chat attachment): plain text, the text of a word
// processor or presentation file, the sheets of a workbook, a PDF or an image, under an app bar
// with the file's name, a download action, an optional search bar and a choice of light or dark
// document colours. Files it cannot show get a panel that offers the download instead.
class DocumentViewerScreen : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QByteArray>()>;
    enum class Brightness { Light, Dark };

    // One piece of the text view's text: plain, a match, or the current match.
    struct TextSpan {
        // Joined in order, the texts of the spans give back the whole content.
        // applyTextHighlights() depends on this, since it finds each offset by adding up span
        // lengths.
        QString text;
        std::optional<QRgb> background; // matches only
        bool operator==(const TextSpan &) const = default;
    };

    // QRgb is laid out as 0xAARRGGBB, so the leading FF makes these three colours fully opaque.
    static constexpr QRgb kCurrentMatchBackground = 0xFFFF9800;
    static constexpr QRgb kMatchBackground = 0xFFFFEB3B;
    static constexpr QRgb kMatchText = 0xFF101214;
    static constexpr std::chrono::milliseconds kSnackDuration{4000};
    static constexpr std::chrono::milliseconds kPageJump{180};
    static constexpr std::chrono::milliseconds kIndicatorRelease{140};
    // Length of the animated jump to a match in the text view. The PDF side does not use it:
    // centerPdfSearchMatch() passes a duration of its own.
    static constexpr std::chrono::milliseconds kTextMatchScroll{250};

    DocumentViewerScreen(Loader loadBytes, QString fileName, QWidget *parent = nullptr);
    // A search coroutine may still be suspended when the screen is destroyed. The PDF search
    // coroutines therefore hold a QPointer to the screen and check it after an await before they
    // touch a member.
    ~DocumentViewerScreen() override;

    // The kind: the text after the last "." of the name, lower-cased (the whole name without ".").
    static QString kindOf(const QString &fileName);
    // These tests take a kind as kindOf() returns it, not a file name: "Notes.PDF" must first
    // become "pdf".
    static bool isTextFile(const QString &kind);
    static bool isDocxFile(const QString &kind);
    static bool isSpreadsheetFile(const QString &kind);
    static bool isPdfFile(const QString &kind);
    static bool isImageFile(const QString &kind);
    static bool canSearchText(const QString &kind);
    // The Material icon name of a kind's files.
    static QString getFileIcon(const QString &kind);
    // Column n (from 1) named in letters: A … Z, AA, AB …
    static QString columnName(int column);

    // Loads the bytes (once) and prepares the content; runs at start and from "Retry".
    QCoro::Task<> loadFile();
    // Saves the bytes where the user chooses.
    QCoro::Task<> download();
    void toggleSearch();
    void togglePdfToolbar();
    QCoro::Task<> showThemeSelector();
    // The theme choice itself: none follows the app.
    void setBrightnessOverride(std::optional<Brightness> brightness);

    // Search (text kinds and PDF).
    void onSearchChanged(const QString &text);
    // Surrounding spaces in the query are ignored, and a blank query counts as 0 matches rather
    // than matching everywhere.
    int countTextMatches(const QString &content, const QString &query) const;
    void goToNextSearchMatch();
    void goToPreviousSearchMatch();
    // Takes an index from 0 and ignores one outside 0 to matchCount() - 1. It moves through the
    // text kinds' matches; PDF navigation keeps its position in the searcher instead.
    void goToSearchMatch(int index);
    void scrollToTextSearchMatch(int index);
    QList<TextSpan> buildHighlightedTextSpans(const QString &content, const QString &searchText) const;
    QString searchStatusText() const;
    // Typed text leaves searchImmediately false. It is true when a query that was already in the
    // field is handed to a newly created searcher.
    void applyPdfSearch(const QString &text, bool searchImmediately = false);
    // The PDF steps are coroutines because going to a match and measuring its bounds are awaited.
    // The button handlers start them detached.
    QCoro::Task<> goToNextPdfSearchMatch();
    QCoro::Task<> goToPreviousPdfSearchMatch();
    QCoro::Task<> centerPdfSearchMatch(int index);

    // PDF page controls.
    void jumpToPdfPage(int page, std::chrono::milliseconds duration = {});
    void syncPdfPageField(int page);
    void goToTypedPdfPage(const QString &text);
    void setPdfScrollIndicatorPressed(bool pressed);
    void releasePdfScrollIndicatorPress();
    void jumpToTrackPosition(double y);
    void dragThumbToPosition(double y);
    // Scroll indicator gestures, at a height on its track.
    void indicatorTapDown();
    void indicatorTapUp(double y);
    void indicatorTapCancel();
    void indicatorDragStart(double y);
    void indicatorDragUpdate(double y);
    void indicatorDragEnd();

    // State, for tests.
    QString fileName() const { return m_fileName; }
    QString kind() const { return m_kind; }
    bool isLoading() const { return m_isLoading; }
    std::optional<QString> error() const { return m_error; }
    std::optional<QByteArray> bytes() const { return m_bytes; }
    std::optional<QString> textContent() const { return m_textContent; }
    const QList<SpreadsheetSheet> &sheets() const { return m_sheets; }
    int selectedSheet() const { return m_selectedSheet; }
    void selectSheet(int index);
    // BusyAction is only declared in this header, so the body has to stand where its definition is
    // included.
    bool isDownloading() const;
    std::optional<Brightness> brightnessOverride() const { return m_brightnessOverride; }
    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    bool showPdfToolbar() const { return m_showPdfToolbar; }
    bool showSearch() const { return m_showSearch; }
    int matchCount() const { return m_matchCount; }
    int currentMatch() const { return m_currentMatch; }
    std::optional<double> dragGrabOffset() const { return m_dragGrabOffset; }
    bool indicatorPressed() const { return m_indicatorPressed; }
    // Narrowed to int, which is enough to compare one press with the next.
    int pressGeneration() const { return int(m_pressGeneration.current()); }
    // The colours of every part of the viewer.
    MaterialTheme documentTheme() const;
    QRgb cardColor() const;
    QRgb subtitleColor() const;

    // Views, for tests (null when not shown).
    AppBar *appBar() const { return m_appBar; }
    QWidget *contentView() const { return m_content; }
    // Not inline like its neighbours: turning a FailureView pointer into a QWidget pointer needs
    // the full class, which is only declared here.
    QWidget *errorView() const;
    QWidget *unsupportedView() const { return m_unsupported; }
    QWidget *placeholder() const;
    PdfPageView *pdfView() const { return m_pdfView; }
    PdfViewController *pdfController() const { return m_pdfController; }
    PdfTextSearcher *pdfSearcher() const { return m_pdfSearcher; }
    DocumentTextView *textView() const { return m_textView; }
    QScrollArea *textScrollArea() const { return m_textArea; }
    CampusScrollController *textScroll() const { return m_textScroll; }
    QTableView *tableView() const { return m_table; }
    CampusScrollController *tableVerticalScroll() const { return m_tableVerticalScroll; }
    CampusScrollController *tableHorizontalScroll() const { return m_tableHorizontalScroll; }
    QList<QPushButton *> sheetChips() const { return m_sheetChips; }
    QWidget *imageView() const { return m_imageView; }
    // The margin widget around the bar, not the framed bar inside it, so its geometry includes the
    // outer spacing.
    QWidget *searchBar() const { return m_searchBar; }
    QLineEdit *searchField() const { return m_searchField; }
    ElidedLabel *searchStatusLabel() const { return m_searchStatus; }
    QToolButton *previousMatchButton() const { return m_previousMatch; }
    QToolButton *nextMatchButton() const { return m_nextMatch; }
    QWidget *pdfToolbar() const { return m_pdfToolbar; }
    QLineEdit *pageField() const { return m_pageField; }
    PdfScrollIndicator *pdfScrollIndicator() const { return m_indicator; }
    QToolButton *downloadButton() const { return m_downloadButton; }
    QToolButton *searchButton() const { return m_searchButton; }
    QToolButton *toolbarButton() const { return m_toolbarButton; }
    QToolButton *themeButton() const { return m_themeButton; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QList<QToolButton *> appBarActions() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Receives the events of widgets that installed this screen as their filter, among them the
    // search bar's margin.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> saveDocument();
    // Called after the state has been changed, so set counts and indexes first; otherwise the
    // widgets show the old values.
    void redraw();
    void applyTheme();
    void buildAppBar();
    FailureView *buildErrorView();
    QWidget *buildUnsupportedView();
    void buildFileContent();
    void clearContent();
    QWidget *buildSearchableContent(QWidget *content);
    QWidget *buildSearchBar();
    void syncSearchBar();
    QWidget *buildTextViewer();
    void applyTextHighlights();
    QWidget *buildSpreadsheetViewer();
    void showSheet();
    QWidget *buildImageViewer();
    QWidget *buildErrorIcon();
    QWidget *buildPdfViewer();
    QWidget *buildPdfToolbar();
    void placeOverlays();
    void onPdfViewReady();
    void initializePdfSearch();
    void onPdfSearchChanged();
    void showSnack(const QString &text);
    double indicatorTrackHeight() const;
    double indicatorThumbHeight() const;
    double indicatorThumbTop() const;

    // The loader, the name and the kind are const, so a kind test gives the same answer for the
    // whole life of the screen. They are initialised in this order, which lets the kind be worked
    // out from the stored name.
    const Loader m_loadBytes;
    const QString m_fileName;
    const QString m_kind;

    // An empty optional means no bytes have arrived, while a file of zero length is a set optional
    // holding an empty array. Test the optional, not the size.
    std::optional<QByteArray> m_bytes;
    bool m_isLoading = true;
    std::optional<QString> m_error;
    // Match positions are offsets into this string, so the text view has to show exactly this text
    // for highlights to line up. While it is unset, a query counts 0 matches.
    std::optional<QString> m_textContent;
    QList<SpreadsheetSheet> m_sheets;
    int m_selectedSheet = 0;
    QImage m_image;
    std::optional<Brightness> m_brightnessOverride;
    // It has no default value, unlike the pointers further down, so the constructor must set it.
    // The search code dereferences it without a null test.
    PdfViewController *m_pdfController;
    BusyAction *m_downloading;
    // Null until initializePdfSearch() runs. Queries that arrive earlier are not stored here; they
    // are read again from the search field.
    QPointer<PdfTextSearcher> m_pdfSearcher;
    int m_currentPage = 1;
    int m_pageCount = 0;
    bool m_showPdfToolbar = true;
    bool m_showSearch = false;
    // For a PDF this is a copy of the searcher's match count, refreshed when the searcher signals
    // a change.
    int m_matchCount = 0;
    // Counted from 0 and used for the text kinds. A PDF's status line reads the searcher's own
    // current index.
    int m_currentMatch = 0;
    std::optional<double> m_dragGrabOffset;
    bool m_indicatorPressed = false;
    Generation m_pressGeneration;
    bool m_dragging = false;

    // The frame.
    AppBar *m_appBar = nullptr;
    ElidedLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QToolButton *m_backButton = nullptr;
    QToolButton *m_downloadButton = nullptr;
    QWidget *m_downloadBusy = nullptr;
    QToolButton *m_searchButton = nullptr;
    QToolButton *m_toolbarButton = nullptr;
    QToolButton *m_themeButton = nullptr;
    QWidget *m_body = nullptr;
    QStackedWidget *m_main = nullptr;
    QWidget *m_placeholder = nullptr;
    FailureView *m_errorView = nullptr;

    // The content, built once loading is over.
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_unsupported;
    QPushButton *m_unsupportedButton = nullptr;
    QPointer<QWidget> m_searchBar;
    // A plain pointer to a child of the search bar, like the four below it. It does not clear
    // itself when the bar is deleted, so it must be reset along with the bar for the null tests to
    // hold.
    QLineEdit *m_searchField = nullptr;
    QWidget *m_searchSecondRow = nullptr;
    ElidedLabel *m_searchStatus = nullptr;
    QToolButton *m_previousMatch = nullptr;
    QToolButton *m_nextMatch = nullptr;
    QPointer<QScrollArea> m_textArea;
    QPointer<DocumentTextView> m_textView;
    QPointer<CampusScrollController> m_textScroll;
    // A child of m_textArea, created on the first jump and reused. It is deleted with the area, so
    // this pointer must be nulled whenever the area is removed.
    ClockAnimation *m_textScrollAnimation = nullptr;
    // Start and end offsets of the running jump. The animation's handler reads them on each tick,
    // so a new jump only needs new values and a restart.
    double m_textScrollFrom = 0;
    double m_textScrollTo = 0;
    QString m_highlightedQuery;
    QList<std::pair<int, int>> m_highlighted; // match ranges formatted in the text view
    QPointer<QTableView> m_table;
    SheetTableModel *m_sheetModel = nullptr;
    QPointer<CampusScrollController> m_tableVerticalScroll;
    QPointer<CampusScrollController> m_tableHorizontalScroll;
    QList<QPushButton *> m_sheetChips;
    QPointer<QWidget> m_imageView;
    QPointer<PdfPageView> m_pdfView;
    QPointer<QWidget> m_pdfToolbar;
    QLineEdit *m_pageField = nullptr;
    QPointer<PdfScrollIndicator> m_indicator;

    quint64 m_themeKey = 0;
};

} // namespace nestova
