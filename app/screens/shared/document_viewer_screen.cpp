/*
 * Shows one document, fetched as bytes through a loader function, in the preview that suits its
 * file name, with search, a theme of its own and a save action. loadFile turns the bytes into
 * fields such as m_textContent, m_sheets or m_image, and redraw reads these to build the matching
 * view and to bring the app bar, main area and overlays up to date. Methods that change state set
 * their fields first and then call redraw. The coroutines can outlast the screen, so they hold a
 * QPointer to it and test that after a wait before they touch a member.
 */
#include "app/screens/shared/document_viewer_screen.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/shared/document_viewer_colors.h"
#include "app/screens/shared/pdf_scroll_indicator.h"
#include "app/services/media/document_save_service.h"
#include "app/services/media/office_document.h"
#include "app/services/media/wendrix_document_renderer.h"
#include "app/utils/failure_details.h"
#include "app/widgets/failure_view.h"
#include "app/utils/failures.h"
#include "app/utils/image_decoder.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/pdf_page_view.h"
#include "app/widgets/pdf_text_searcher.h"
#include "app/widgets/pdf_view_controller.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

const QString kPreviewFailed = QStringLiteral("Could not preview this document: ");
const QString kDownloadFailed = QStringLiteral("Could not download file: ");

// Compared with the result of kindOf, which is in lower case, so entries here must be too.
const QStringList kTextKinds = {QStringLiteral("txt"), QStringLiteral("csv"),  QStringLiteral("log"), QStringLiteral("md"),
                                QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("html"), QStringLiteral("css"),
                                QStringLiteral("js"),   QStringLiteral("py"),  QStringLiteral("java"), QStringLiteral("cpp"),
                                QStringLiteral("c"),    QStringLiteral("h")};
const QStringList kImageKinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif")};

// The tooltip doubles as the accessible name. Buttons made with an empty text get their name
// later, from buildAppBar or redraw.
QToolButton *barButton(QWidget *parent, const QString &tooltip)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QString joinedBlocks(const DocumentSection &section, const QString &separator)
{
    QStringList texts;
    for (const DocumentBlock &block : section.blocks)
        texts.append(block.text());
    return texts.join(separator);
}

} // namespace

// ---- kinds -----------------------------------------------------------------------------------

QString DocumentViewerScreen::kindOf(const QString &fileName)
{
    // The kind is the part after the last dot: Plan.v2.PDF gives pdf. A name without a dot is its
    // own kind, so README gives readme and a file called just pdf is handled as one; a name ending
    // in a dot gives an empty kind.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
}

bool DocumentViewerScreen::isTextFile(const QString &kind) { return kTextKinds.contains(kind); }
bool DocumentViewerScreen::isDocxFile(const QString &kind) { return kind == QLatin1String("docx"); }
bool DocumentViewerScreen::isSpreadsheetFile(const QString &kind) { return kind == QLatin1String("xlsx"); }
bool DocumentViewerScreen::isPdfFile(const QString &kind) { return kind == QLatin1String("pdf"); }
bool DocumentViewerScreen::isImageFile(const QString &kind) { return kImageKinds.contains(kind); }

bool DocumentViewerScreen::canSearchText(const QString &kind)
{
    // For other kinds, such as sheets and images, buildAppBar leaves out the search button and
    // toggleSearch does nothing.
    return kind == QLatin1String("pptx") || isTextFile(kind) || isDocxFile(kind) || isPdfFile(kind);
}

QString DocumentViewerScreen::getFileIcon(const QString &kind)
{
    // Built on the first call, when kImageKinds has its value. The first entry holding the kind
    // wins; kinds in none of them get the generic file icon at the end.
    static const QList<std::pair<QStringList, QString>> icons = {
        {{QStringLiteral("pdf")}, QStringLiteral("picture_as_pdf")},
        {{QStringLiteral("doc"), QStringLiteral("docx")}, QStringLiteral("description")},
        {{QStringLiteral("xls"), QStringLiteral("xlsx")}, QStringLiteral("table_chart")},
        {{QStringLiteral("ppt"), QStringLiteral("pptx")}, QStringLiteral("slideshow")},
        {{QStringLiteral("txt"), QStringLiteral("md")}, QStringLiteral("text_snippet")},
        {{QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z")}, QStringLiteral("archive")},
        {kImageKinds, QStringLiteral("image")},
        {{QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a")}, QStringLiteral("audiotrack")},
        {{QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mov")}, QStringLiteral("video_file")},
    };
    const QString lower = kind.toLower();
    for (const auto &[kinds, icon] : icons) {
        if (kinds.contains(lower))
            return icon;
    }
    return QStringLiteral("insert_drive_file");
}

QString DocumentViewerScreen::columnName(int column)
{
    // Spreadsheet letters count from 1 and have no zero, hence the n - 1 in both places. For 28,
    // 27 % 26 = 1 gives B and n becomes 1, which puts A in front: AB. A column below 1 gives an
    // empty name.
    QString name;
    for (int n = column; n >= 1; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

// ---- construction ----------------------------------------------------------------------------

DocumentViewerScreen::DocumentViewerScreen(Loader loadBytes, QString fileName, QWidget *parent)
    : QWidget(parent), m_loadBytes(std::move(loadBytes)), m_fileName(std::move(fileName)), m_kind(kindOf(m_fileName)),
      m_pdfController(new PdfViewController(this)), m_downloading(new BusyAction(this))
{
    connect(m_downloading, &BusyAction::runningChanged, this, [this] { redraw(); });
    setObjectName(QStringLiteral("documentViewer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The frame carries the viewer's own style sheet; the host around it carries the document's
    // theme when one is chosen, so that the screen itself keeps following the app's.
    m_themeHost = new QWidget(this);
    m_themeHost->setObjectName(QStringLiteral("documentThemeHost"));
    outer->addWidget(m_themeHost);
    auto *hostLayout = new QVBoxLayout(m_themeHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QWidget(m_themeHost);
    frame->setObjectName(QStringLiteral("documentFrame"));
    hostLayout->addWidget(frame);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildAppBar();
    column->addWidget(m_appBar);

    m_body = new QWidget(frame);
    m_body->setObjectName(QStringLiteral("documentBody"));
    // The main area and the overlays in the body have no layout; this filter lets placeOverlays
    // follow the body's size.
    m_body->installEventFilter(this);
    column->addWidget(m_body, 1);

    m_main = new ScreenBase(m_body);
    setUpStates();

    // Drawn again in the new colours whenever the app's theme at the screen changes (a chosen
    // document theme follows its seed).
    redraw();
    // The key test skips theme changes that leave the document's colours as they are, since redraw
    // touches the whole screen.
    ThemeFollower::follow(this, [this](const MaterialTheme &) {
        if (DocumentColors(documentTheme()).key() != m_themeKey)
            redraw();
    });
    // Last, because loadFile calls redraw before its first wait and so needs the app bar, the body
    // and the states in place.
    startDetached(loadFile());
}

DocumentViewerScreen::~DocumentViewerScreen()
{
    // The searcher may have a page paint hook on the view: drop it first.
    if (m_pdfView)
        m_pdfView->setPageOverlay({});
    delete m_pdfSearcher.data();
}

void DocumentViewerScreen::buildAppBar()
{
    // The kind is fixed at construction, so the set of buttons is settled here: m_searchButton and
    // m_toolbarButton stay null for kinds without them, and redraw and appBarActions test for
    // that.
    m_appBar = new AppBar;
    m_appBar->setObjectName(QStringLiteral("documentAppBar"));
    m_backButton = barButton(nullptr, QStringLiteral("Back"));
    connect(m_backButton, &QToolButton::clicked, this, [this] {
        // The coroutine takes the pointer as a parameter, which lives in its frame; a capture
        // would go with the lambda while the pop is still waiting, and the pop may take this
        // screen away.
        startDetached([](QPointer<DocumentViewerScreen> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            if (Navigator *navigator = Navigator::of(self))
                co_await navigator->maybePop(QVariant());
        }(QPointer<DocumentViewerScreen>(this)));
    });
    m_appBar->setLeading(m_backButton);

    auto *title = new QWidget;
    auto *lines = new QVBoxLayout(title);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addStretch(1);
    m_title = new ElidedLabel(m_fileName, 1, title);
    m_title->setObjectName(QStringLiteral("documentTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    lines->addWidget(m_title);
    m_subtitle = new QLabel(title);
    m_subtitle->setObjectName(QStringLiteral("documentSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    lines->addWidget(m_subtitle);
    lines->addStretch(1);
    m_appBar->setTitleWidget(title);

    m_downloadButton = barButton(nullptr, QStringLiteral("Download file"));
    auto *busyBox = new QWidget(m_downloadButton);
    busyBox->setFixedSize(20, 20);
    busyBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *busy = new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, busyBox);
    busy->move((20 - ButtonLoadingIndicator::kBox.width()) / 2, (20 - ButtonLoadingIndicator::kBox.height()) / 2);
    m_downloadBusy = busyBox;
    connect(m_downloadButton, &QToolButton::clicked, this, [this] { startDetached(download()); });
    m_appBar->addActionWidget(m_downloadButton);

    if (isPdfFile(m_kind) || canSearchText(m_kind)) {
        m_searchButton = barButton(nullptr, QString());
        connect(m_searchButton, &QToolButton::clicked, this, &DocumentViewerScreen::toggleSearch);
        m_appBar->addActionWidget(m_searchButton);
    }
    if (isPdfFile(m_kind)) {
        m_toolbarButton = barButton(nullptr, QString());
        m_toolbarButton->setAccessibleName(QStringLiteral("Page toolbar"));
        connect(m_toolbarButton, &QToolButton::clicked, this, &DocumentViewerScreen::togglePdfToolbar);
        m_appBar->addActionWidget(m_toolbarButton);
    }
    m_themeButton = barButton(nullptr, QString());
    m_themeButton->setAccessibleName(QStringLiteral("Document theme"));
    connect(m_themeButton, &QToolButton::clicked, this, [this] { startDetached(showThemeSelector()); });
    m_appBar->addActionWidget(m_themeButton);
}

QList<QToolButton *> DocumentViewerScreen::appBarActions() const
{
    QList<QToolButton *> actions;
    for (QToolButton *button : {m_downloadButton, m_searchButton, m_toolbarButton, m_themeButton}) {
        if (button)
            actions.append(button);
    }
    return actions;
}

void DocumentViewerScreen::setUpStates()
{
    m_main->setSkeleton(SkeletonLayout::form, 2, true);
    m_main->setSkeletonMaxWidth(640);
    m_errorView = m_main->failureView();
    m_errorView->setObjectName(QStringLiteral("documentError"));
    m_errorView->setIconSize(64);
    m_errorView->messageLabel()->setObjectName(QStringLiteral("documentErrorText"));
    m_errorView->retryButton()->setCursor(Qt::PointingHandCursor);
    m_main->setLoader([this] { return loadFile(); });
}

QWidget *DocumentViewerScreen::errorView() const
{
    // Null unless the failure is on show, so the result also tells the state; placeholder below
    // does the same for loading.
    return m_main->state() == ScreenBase::State::failure ? m_errorView : nullptr;
}

QWidget *DocumentViewerScreen::placeholder() const
{
    return m_main->state() == ScreenBase::State::loading ? m_main->skeleton() : nullptr;
}

QWidget *DocumentViewerScreen::buildUnsupportedView()
{
    // Used for kinds without a preview and for a workbook that came out without sheets. Its icons
    // go through setDocumentIcon so that applyTheme can have them drawn again, and redraw disables
    // the button while a save runs.
    const DocumentColors colors(documentTheme());
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("documentUnsupported"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    auto *tile = new QLabel(view);
    tile->setObjectName(QStringLiteral("documentFileTile"));
    tile->setFixedSize(112, 112);
    tile->setAlignment(Qt::AlignCenter);
    setDocumentIcon(tile, getFileIcon(m_kind), DocumentIconRole::Primary, 64, colors);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto *name = new QLabel(m_fileName, view);
    name->setObjectName(QStringLiteral("documentFileName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    column->addSpacing(6);
    auto *kindLine = new QLabel(m_kind.toUpper() + QStringLiteral(" File"), view);
    kindLine->setObjectName(QStringLiteral("documentKindLine"));
    kindLine->setTextFormat(Qt::PlainText);
    kindLine->setAlignment(Qt::AlignCenter);
    column->addWidget(kindLine);
    column->addSpacing(16);
    auto *note = new QLabel(QStringLiteral("Preview not available for this file type"), view);
    note->setObjectName(QStringLiteral("documentUnsupportedNote"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    column->addSpacing(24);
    m_unsupportedButton = new QPushButton(QStringLiteral("Download file"), view);
    m_unsupportedButton->setObjectName(QStringLiteral("documentDownloadButton"));
    setDocumentIcon(m_unsupportedButton, QStringLiteral("open_in_new"), DocumentIconRole::OnPrimary, 18, colors);
    m_unsupportedButton->setCursor(Qt::PointingHandCursor);
    connect(m_unsupportedButton, &QPushButton::clicked, this, [this] { startDetached(download()); });
    column->addWidget(m_unsupportedButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_unsupported = view;
    return view;
}

// ---- state changes ---------------------------------------------------------------------------

QCoro::Task<> DocumentViewerScreen::loadFile()
{
    QPointer<DocumentViewerScreen> self(this);
    // Only the newest load may change the page.
    const quint64 ticket = m_main->nextLoad();
    // True once the screen is gone or a newer load has begun. Either can happen during a wait, so
    // this is asked after each co_await and once more after the try block; the pointer is tested
    // first because m_main is reached through it.
    const auto stale = [&self, ticket] { return !self || !self->m_main->isCurrent(ticket); };
    // redraw shows the loading state while this flag is set, so a redraw in the middle of the
    // load, for example after a theme change, does not build content from half-filled fields.
    m_isLoading = true;
    m_error.reset();
    clearContent();
    redraw();
    std::exception_ptr failure;
    try {
        // The bytes are kept after the first fetch, so a later load and saveDocument use them
        // without asking the loader again.
        if (!m_bytes) {
            // A copy in this frame: the loader's captures must outlive the screen while it runs.
            const Loader loader = m_loadBytes;
            auto loading = loader();
            QByteArray loaded = co_await std::move(loading);
            if (stale())
                co_return;
            m_bytes = loaded;
        }
        // A shared copy in this frame keeps the data alive for the awaits below, even if the
        // screen and its m_bytes go.
        const QByteArray bytes = *m_bytes;
        if (isTextFile(m_kind)) {
            // Malformed sequences become U+FFFD instead of failing.
            m_textContent = QString::fromUtf8(bytes);
        } else if (isDocxFile(m_kind)) {
            // The renderer's verdict comes first: its limits and its message apply to every
            // Word preview, although only the text is shown.
            auto rendering = renderWendrixWord(bytes);
            co_await std::move(rendering);
            if (stale())
                co_return;
            auto reading = readOfficePreview(QStringLiteral("docx"), bytes);
            const OfficePreview preview = co_await std::move(reading);
            if (stale())
                co_return;
            QStringList texts;
            for (const DocumentSection &section : preview.sections) {
                for (const DocumentBlock &block : section.blocks)
                    texts.append(block.text());
            }
            m_textContent = texts.join(QStringLiteral("\n\n"));
        } else if (isSpreadsheetFile(m_kind)) {
            auto reading = readOfficePreview(QStringLiteral("xlsx"), bytes);
            const OfficePreview preview = co_await std::move(reading);
            if (stale())
                co_return;
            m_sheets.clear();
            for (const DocumentSheet &sheet : preview.sheets)
                m_sheets.append(SpreadsheetSheet{sheet.name, sheet.rows});
            m_selectedSheet = 0;
        } else if (m_kind == QLatin1String("pptx")) {
            auto reading = readOfficePreview(QStringLiteral("pptx"), bytes);
            const OfficePreview preview = co_await std::move(reading);
            if (stale())
                co_return;
            QStringList slides;
            // A slide is its title, then its blocks, parted by line breaks, with a blank line
            // between slides. A slide Intro with blocks A and B, then Plan with C, reads Intro, A,
            // B, blank line, Plan, C.
            for (const DocumentSection &section : preview.sections)
                slides.append(section.title + QLatin1Char('\n') + joinedBlocks(section, QStringLiteral("\n")));
            m_textContent = slides.join(QStringLiteral("\n\n"));
        } else if (isImageFile(m_kind)) {
            // Decoded off the UI thread; a file that is no image shows the broken-image tile.
            auto decoding = ImageDecoder::decodeOffThread(bytes, QSize(), ImageFit::Contain); // zoomable: its own size, bounded
            QImage image = co_await std::move(decoding);
            if (stale())
                co_return;
            m_image = image;
        }
    } catch (...) {
        // Held until after the stale test, so that the failure of an outdated load is not shown
        // over the newer one.
        failure = std::current_exception();
    }
    if (stale())
        co_return;
    if (failure) {
        qCInfo(lcMedia) << "a document could not be previewed:" << failureText(failure).left(200);
        m_error = kPreviewFailed + failureText(failure);
    }
    m_isLoading = false;
    redraw();
}

bool DocumentViewerScreen::isDownloading() const
{
    return m_downloading->isRunning();
}

QCoro::Task<> DocumentViewerScreen::download()
{
    // While this runs, m_downloading reports running, and redraw disables the download buttons and
    // shows the busy mark.
    auto running = m_downloading->run([this] { return saveDocument(); });
    co_await std::move(running);
}

QCoro::Task<> DocumentViewerScreen::saveDocument()
{
    QPointer<DocumentViewerScreen> self(this);
    std::exception_ptr failure;
    std::optional<QUrl> saved;
    try {
        // The save works without a finished preview: it fetches the bytes itself if there are none
        // yet, and stores them for a later load.
        if (!m_bytes) {
            const Loader loader = m_loadBytes;
            auto loading = loader();
            QByteArray loaded = co_await std::move(loading);
            if (!self)
                co_return;
            m_bytes = loaded;
        }
        DocumentSaveService service;
        auto saving = service.save(*m_bytes, m_fileName);
        saved = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Three outcomes: a failure and a saved file are announced, while an empty result without a
    // failure stays silent.
    if (failure) {
        qCInfo(lcMedia) << "a document could not be saved:" << failureText(failure).left(200);
        showSnack(kDownloadFailed + failureText(failure));
    } else if (saved) {
        showSnack(QStringLiteral("File saved."));
    }
}

void DocumentViewerScreen::showSnack(const QString &text)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = kSnackDuration;
    showSnackBar(this, std::move(bar));
}

void DocumentViewerScreen::toggleSearch()
{
    if (!canSearchText(m_kind))
        return;
    m_showSearch = !m_showSearch;
    // Closing the search also forgets it: the field and the match numbers are reset and, for a
    // PDF, the search is applied again with an empty query.
    if (!m_showSearch) {
        if (m_searchField)
            m_searchField->clear();
        m_matchCount = 0;
        m_currentMatch = 0;
        if (isPdfFile(m_kind))
            applyPdfSearch(QString());
    }
    redraw();
    if (m_showSearch && m_searchField)
        m_searchField->setFocus(Qt::OtherFocusReason);
}

void DocumentViewerScreen::togglePdfToolbar()
{
    if (!isPdfFile(m_kind))
        return;
    m_showPdfToolbar = !m_showPdfToolbar;
    redraw();
}

QCoro::Task<> DocumentViewerScreen::showThemeSelector()
{
    QPointer<DocumentViewerScreen> self(this);
    auto *dialog = new QFrame;
    dialog->setProperty("role", "dialog");
    dialog->setMinimumWidth(280);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 24, 0, 12);
    column->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Document theme"), dialog);
    title->setProperty("role", "dialogTitle");
    title->setContentsMargins(24, 0, 24, 12);
    column->addWidget(title);
    // The position in this list is the value the dialog returns, and the switch below relies on
    // it: 0 follows the app, 1 is light, 2 is dark.
    const QStringList options = {QStringLiteral("Follow app"), QStringLiteral("Light"), QStringLiteral("Dark")};
    QPointer<QFrame> guard(dialog);
    for (int value = 0; value < options.size(); ++value) {
        auto *option = new QPushButton(options.at(value), dialog);
        option->setProperty("variant", "text");
        option->setObjectName(QStringLiteral("themeOption%1").arg(value));
        option->setStyleSheet(QStringLiteral("text-align: left; padding: 0 24px; border-radius: 0; min-height: 44px;"));
        option->setCursor(Qt::PointingHandCursor);
        connect(option, &QPushButton::clicked, dialog, [guard, value] {
            if (guard) {
                if (Navigator *navigator = Navigator::of(guard))
                    navigator->popRoute(guard, value);
            }
        });
        column->addWidget(option);
    }
    auto choosing = showDialog(this, dialog);
    const QVariant chosen = co_await std::move(choosing);
    // Without a valid choice the theme stays as it was. The screen itself may also be gone by now.
    if (!self || !chosen.isValid())
        co_return;
    switch (chosen.toInt()) {
    case 0:
        setBrightnessOverride(std::nullopt);
        break;
    case 1:
        setBrightnessOverride(Brightness::Light);
        break;
    case 2:
        setBrightnessOverride(Brightness::Dark);
        break;
    default:
        break;
    }
}

void DocumentViewerScreen::setBrightnessOverride(std::optional<Brightness> brightness)
{
    m_brightnessOverride = brightness;
    redraw();
}

MaterialTheme DocumentViewerScreen::documentTheme() const
{
    // The theme is read around the screen, not from m_themeHost, which may hold the document's
    // own. A chosen brightness derives a new scheme from the app's primary colour as seed, so
    // choosing Light in a light app gives a generated scheme, not the app's own.
    const MaterialTheme app = parentWidget() ? ThemeScope::of(parentWidget()) : ThemeScope::appTheme();
    if (!m_brightnessOverride)
        return app;
    return MaterialTheme::fromSeed(app.scheme.primary, *m_brightnessOverride == Brightness::Dark
                                                           ? nestova::Brightness::Dark
                                                           : nestova::Brightness::Light);
}

QRgb DocumentViewerScreen::cardColor() const { return DocumentColors(documentTheme()).card; }

QRgb DocumentViewerScreen::subtitleColor() const { return DocumentColors(documentTheme()).subtitle; }

// ---- drawing ---------------------------------------------------------------------------------

void DocumentViewerScreen::applyTheme()
{
    // Runs on each redraw, but does its work only when the key differs from the last one applied.
    // Widgets built later under the same colours therefore have to be coloured as they are built,
    // as buildFileContent does for the indicator.
    const MaterialTheme theme = documentTheme();
    const DocumentColors colors(theme);
    const quint64 key = colors.key();
    if (key == m_themeKey)
        return;
    // Stored before the work below: if that leads back to redraw, the equal key ends the second
    // pass at once.
    m_themeKey = key;
    // The chosen theme goes on the host inside the screen, so the lookups in documentTheme keep
    // finding the app's. Going back to the app's theme removes it again.
    if (m_brightnessOverride)
        ThemeScope::put(m_themeHost, theme);
    else if (ThemeScope::holdsTheme(m_themeHost))
        ThemeScope::clear(m_themeHost);
    // The frame is looked up by the name given in the constructor, so the two must change
    // together.
    findChild<QWidget *>(QStringLiteral("documentFrame"))->setStyleSheet(colors.styleSheet());

    m_backButton->setIcon(AppFonts::icon(QStringLiteral("arrow_back"), QColor::fromRgba(colors.subtitle), 24));
    m_title->setTextColor(colors.onSurface);
    if (m_searchStatus)
        m_searchStatus->setTextColor(colors.subtitle);
    m_downloadButton->setIcon(AppFonts::icon(QStringLiteral("download"), QColor::fromRgba(colors.onSurface), 24));
    m_themeButton->setIcon(AppFonts::icon(QStringLiteral("brightness_6"), QColor::fromRgba(colors.onSurface), 24));
    m_errorView->setIconColor(QColor::fromRgba(colors.subtitle));
    if (m_unsupported) {
        refreshDocumentIcons(m_unsupported, colors);
    }
    if (m_indicator)
        m_indicator->setLook({colors.card, colors.subtitle, colors.primary});
    // The views that draw with the colours themselves.
    if (m_textView)
        applyTextHighlights();
    if (m_sheetModel)
        showSheet();
    update();
}

void DocumentViewerScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(DocumentColors(documentTheme()).surface));
}

void DocumentViewerScreen::redraw()
{
    // Reads the fields and sets the widgets to match, whatever changed. applyTheme comes first
    // because on a theme change it puts the plain download icon back, which the lines below take
    // off again while a save runs.
    const bool pdf = isPdfFile(m_kind);
    applyTheme();
    const DocumentColors colors(documentTheme());

    if (pdf) {
        // Hidden until the page count is known, so a total of 0 is not shown.
        m_subtitle->setVisible(m_pageCount > 0);
        m_subtitle->setText(QStringLiteral("Page %1 of %2").arg(m_currentPage).arg(m_pageCount));
    } else {
        m_subtitle->setVisible(true);
        m_subtitle->setText(m_kind.toUpper());
    }
    if (m_searchButton) {
        m_searchButton->setIcon(AppFonts::icon(m_showSearch ? QStringLiteral("search_off") : QStringLiteral("search"),
                                               QColor::fromRgba(colors.onSurface), 24));
        const QString tip = m_showSearch ? QStringLiteral("Hide search")
                                         : (pdf ? QStringLiteral("Search document") : QStringLiteral("Search text"));
        m_searchButton->setToolTip(tip);
        m_searchButton->setAccessibleName(tip);
    }
    if (m_toolbarButton) {
        m_toolbarButton->setIcon(AppFonts::icon(m_showPdfToolbar ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                                QColor::fromRgba(colors.onSurface), 24));
    }
    m_downloadButton->setEnabled(!isDownloading());
    m_downloadBusy->setVisible(isDownloading());
    m_downloadBusy->move((m_downloadButton->width() - 20) / 2, (m_downloadButton->height() - 20) / 2);
    m_downloadButton->setIcon(isDownloading() ? QIcon()
                                              : AppFonts::icon(QStringLiteral("download"), QColor::fromRgba(colors.onSurface), 24));
    if (m_unsupportedButton)
        m_unsupportedButton->setEnabled(!isDownloading());

    // Loading outranks a failure and a failure outranks content, so a PDF that fails to open gives
    // way to the message although its view exists.
    if (m_isLoading) {
        m_main->showLoading();
    } else if (m_error) {
        m_main->showFailure(*m_error);
    } else {
        // Built on the first redraw that needs it after clearContent; later redraws keep the same
        // widget.
        if (!m_content)
            buildFileContent();
        m_main->showContent(m_content);
    }
    // The search bar comes before the overlays, since the scroll indicator's top depends on
    // whether the bar is showing and where it ends.
    syncSearchBar();
    placeOverlays();
}

void DocumentViewerScreen::clearContent()
{
    if (m_pdfView)
        m_pdfView->setPageOverlay({});
    // The toolbar and the indicator are children of m_body, so deleting the content does not take
    // them along.
    delete m_pdfToolbar.data();
    delete m_indicator.data();
    delete m_content.data();
    // These may point into the widgets just deleted; a new plain pointer to a part of the content
    // needs a reset here too.
    m_pageField = nullptr;
    m_searchField = nullptr;
    m_searchSecondRow = nullptr;
    m_searchStatus = nullptr;
    m_previousMatch = nullptr;
    m_nextMatch = nullptr;
    m_unsupportedButton = nullptr;
    m_sheetModel = nullptr;
    m_textScrollAnimation = nullptr;
    m_sheetChips.clear();
    m_highlighted.clear();
    m_highlightedQuery.clear();
}

void DocumentViewerScreen::buildFileContent()
{
    // What loadFile has filled in is tested along with the kind: a workbook without sheets falls
    // through to the unsupported view, while an empty text file still has its text set and gets
    // the text viewer.
    QWidget *content = nullptr;
    if (isPdfFile(m_kind)) {
        // The page view is made first, as the indicator below sends its wheel turns to m_pdfView.
        // Toolbar and indicator float on m_body and get their places from placeOverlays at the end
        // of the redraw that called this.
        content = buildSearchableContent(buildPdfViewer());
        buildPdfToolbar();
        m_indicator = new PdfScrollIndicator(m_body);
        const DocumentColors colors(documentTheme());
        m_indicator->setLook({colors.card, colors.subtitle, colors.primary});
        m_indicator->setWheelTarget(m_pdfView);
        connect(m_indicator, &PdfScrollIndicator::tapDown, this, &DocumentViewerScreen::indicatorTapDown);
        connect(m_indicator, &PdfScrollIndicator::tapUp, this, &DocumentViewerScreen::indicatorTapUp);
        connect(m_indicator, &PdfScrollIndicator::tapCancel, this, &DocumentViewerScreen::indicatorTapCancel);
        connect(m_indicator, &PdfScrollIndicator::dragStart, this, &DocumentViewerScreen::indicatorDragStart);
        connect(m_indicator, &PdfScrollIndicator::dragUpdate, this, &DocumentViewerScreen::indicatorDragUpdate);
        connect(m_indicator, &PdfScrollIndicator::dragEnd, this, &DocumentViewerScreen::indicatorDragEnd);
    } else if (isSpreadsheetFile(m_kind) && !m_sheets.isEmpty()) {
        content = buildSpreadsheetViewer();
    } else if ((isTextFile(m_kind) || isDocxFile(m_kind) || m_kind == QLatin1String("pptx")) && m_textContent) {
        content = buildSearchableContent(buildTextViewer());
    } else if (isImageFile(m_kind)) {
        content = buildImageViewer();
    } else {
        content = buildUnsupportedView();
    }
    m_content = content;
}

bool DocumentViewerScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Showing, hiding or resizing the search bar moves the indicator's upper end, so its events
    // count as much as the body's. The event is passed on in either case.
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show
                       || event->type() == QEvent::Hide;
    if (moved && (watched == m_body || (m_searchBar && watched == m_searchBar)))
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

void DocumentViewerScreen::placeOverlays()
{
    m_main->setGeometry(m_body->rect());
    // The overlays can exist while the pages are not on show, so loading and failure have to hide
    // them.
    const bool pdfShown = isPdfFile(m_kind) && !m_isLoading && !m_error;
    const QRect body = m_body->rect();
    if (m_pdfToolbar) {
        const bool shown = pdfShown && m_showPdfToolbar;
        m_pdfToolbar->setVisible(shown);
        if (shown) {
            // Leaves 20 pixels at the left, right and bottom: in a body of 400 by 600, a bar 62
            // high sits at x = 20, y = 518 and is 360 wide.
            const int height = m_pdfToolbar->sizeHint().height();
            m_pdfToolbar->setGeometry(20, body.height() - 20 - height, std::max(0, body.width() - 40), height);
            m_pdfToolbar->raise();
        }
    }
    if (m_indicator) {
        const bool shown = pdfShown && m_pageCount > 1;
        m_indicator->setVisible(shown);
        if (shown) {
            // Below the search bar while it shows, so that it never covers the bar's buttons.
            int top = 12;
            // The bar's lower edge is mapped from its parent into the body: a bar at y = 8 and 48
            // high has its bottomLeft at 55, so the indicator starts at 12 + 55 = 67.
            if (m_searchBar && m_searchBar->isVisible())
                top += m_searchBar->parentWidget()->mapTo(m_body, m_searchBar->geometry().bottomLeft()).y();
            // The larger gap makes room for the page toolbar at the bottom. With top 12 and a body
            // 600 high, 476 pixels are left with the toolbar and 576 without.
            const int bottom = m_showPdfToolbar ? 112 : 12;
            const int width = PdfScrollIndicator::kTouchWidth;
            m_indicator->setGeometry(body.width() - 10 - width, top, width, std::max(0, body.height() - top - bottom));
            // The indicator learns the page and the pressed state here, which is why a change of
            // either has to end in redraw.
            m_indicator->setState(m_currentPage, m_pageCount, m_indicatorPressed);
            m_indicator->raise();
        }
    }
}

} // namespace nestova
