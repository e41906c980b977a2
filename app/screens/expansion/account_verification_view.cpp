// The views of AccountVerificationScreen: rebuilt from its state after every change.

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/expansion/account_verification_screen.h"
#include "app/utils/account_verification.h"
#include "app/utils/expansion_labels.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/verified_account_card.h"
#include "app/utils/image_decoder.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// The width serves both as the limit of the page's column and as the box previews are scaled into,
// so a preview fits the column without a second limit to keep in step.
constexpr int kVerificationMaxWidth = 620;
constexpr int kSidePreviewHeight = 160;
constexpr int kDocumentPreviewHeight = 180;

// Plain text is forced because some callers pass text the app does not write, such as a decision
// note or an error: "<b>" must show as typed, not as formatting. The label is returned without a
// parent, and the layout it is added to gives it one.
QLabel *textLabel(const QString &text, const char *style = "body", const QString &name = QString())
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("textStyle", style);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The weight is set twice because a style sheet takes precedence over setFont in Qt. Stating it in
// the label's own sheet keeps the text bold even when a sheet higher up sets a weight.
QLabel *verificationBoldLabel(const QString &text, const QString &name = QString())
{
    QLabel *label = textLabel(text, "subtitle", name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    return label;
}

// Callers fill the frame through layout(), and buildSideCard casts that layout back to
// QVBoxLayout, so the layout type created here has to stay a QVBoxLayout.
QFrame *card()
{
    auto *frame = new QFrame;
    frame->setProperty("role", "card");
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    return frame;
}

// A preview of picked image bytes at `height`, or "Photo selected" when they cannot be drawn.
QWidget *preview(const QByteArray &bytes, int height)
{
    // Asks for twice the shown box, 1240 x 320 for a side card 160 high, so the smooth scaling
    // below still has detail to work with while the decoder need not produce the full photo.
    const QImage image = ImageDecoder::decode(bytes, QSize(kVerificationMaxWidth, height) * 2, ImageFit::Contain);
    const QPixmap pixmap = QPixmap::fromImage(image);
    // Bytes that do not decode give a null image and so a null pixmap. The text then confirms the
    // choice, where an empty label would look as if nothing had been picked.
    if (pixmap.isNull()) {
        QLabel *label = textLabel(AccountVerificationScreen::kPhotoSelectedText, "muted", QStringLiteral("photoSelected"));
        return label;
    }
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("photoPreview"));
    // The tighter side of the box decides the size: a 4:3 photo at height 160 becomes about 213 x
    // 160, while a 10:1 strip becomes 620 x 62. The fixed label height keeps the card equally tall
    // in both cases.
    label->setPixmap(pixmap.scaled(QSize(kVerificationMaxWidth, height), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setFixedHeight(height);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Judges by the ending of the name, not by the bytes. Lowering the case first lets "SCAN.PNG"
// count as an image; a PDF does not, so buildDocumentPicker tries no preview for it.
bool isImageName(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")) || lower.endsWith(QLatin1String(".png"));
}

// An icon in the text colour of a filled button (on the primary colour) or of an outlined one.
void setButtonIcon(QPushButton *button, const QString &icon, bool filled)
{
    const ColorScheme &scheme = ThemeScope::of(button).scheme;
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(filled ? scheme.onPrimary : scheme.primary), 18));
}

// Turns the key "front" into "Front" for a heading. An empty string stays empty, as left and mid
// accept one.
QString capitalised(const QString &side)
{
    return side.left(1).toUpper() + side.mid(1);
}

} // namespace

// Replaces the whole body instead of updating widgets in place, so pointers to built widgets must
// not be kept across a call. The signal comes last, so that listeners find the new body already in
// place. m_body must have its layout before the first call.
void AccountVerificationScreen::rebuild()
{
    QLayout *layout = m_body->layout();
    // After an earlier build m_base sits deep inside the old scroll area. It has to be moved out
    // before clearLayout runs, or it would go away together with the tree around it.
    if (m_base->parentWidget() != m_body) {
        // Kept: it holds the loads' tickets.
        m_base->hide();
        m_base->setParent(m_body);
    }
    clearLayout(layout);
    layout->addWidget(buildBody());
    Q_EMIT changed();
}

// Builds the scroll area and column afresh but puts the long-lived m_base back into them. The
// content inside m_base is renewed here too, unless a load is still running.
QWidget *AccountVerificationScreen::buildBody()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so the labels wrap instead of running past the
    // edge. That matters because the horizontal scroll bar is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    (new CampusScrollController)->attach(scroll);
    auto *holder = new CentredColumn(kVerificationMaxWidth);
    QWidget *column = holder->column();
    column->setObjectName(QStringLiteral("verificationColumn"));
    QVBoxLayout *list = holder->columnLayout();
    list->setSpacing(16);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns on background filling for the widget it receives, so this has
    // to come after that call to let the page's own background show through.
    holder->setAutoFillBackground(false);

    list->addWidget(m_base);
    // rebuild hid m_base explicitly, and a widget hidden that way stays hidden when its new parent
    // is shown.
    m_base->show();
    // During a load m_base is left as it is, so the user does not see a form based on an answer
    // that has yet to arrive.
    if (!isLoading())
        m_base->showContent(buildContent());
    list->addStretch(1);
    return scroll;
}

// An approved account gets the card and an optional note, with no form and no footer. Other states
// get the header, privacy text, actions and footer, plus the status card once a request is known.
QWidget *AccountVerificationScreen::buildContent()
{
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(16);
    if (status() == QLatin1String("approved")) {
        list->addWidget(new VerifiedAccountCard);
        // m_request is read without a check, so status() may answer "approved" only while a
        // request is held. A missing or non-string note reads as an empty string and adds no
        // label.
        const QString note = m_request->value(QLatin1String("decision_note")).toString();
        if (!note.isEmpty())
            list->addWidget(textLabel(note, "body", QStringLiteral("decisionNote")));
    } else {
        list->addWidget(buildHeader());
        // The formats named here depend on the kind: students are told photos only, the other
        // kinds PDF as well. This is wording alone, so a change to what is accepted has to be
        // repeated here.
        list->addWidget(textLabel(QStringLiteral("Your document is private. Only you and authorised verification reviewers "
                                                 "can access it. ") +
                                      (isStudent() ? QStringLiteral("JPG or PNG photos") : QStringLiteral("PDF, JPG or PNG")) +
                                      QStringLiteral(" · up to 5 MB each. Evidence files are removed after 90 days."),
                                  "muted", QStringLiteral("privacyText")));
        if (m_request)
            list->addWidget(buildStatusCard());
        list->addWidget(buildActions());
        list->addWidget(buildFooter());
    }
    return content;
}

// Business and student have their own icons; the house covers landlord and also any kind not named
// here. The name is stored in a property as well, because it cannot be read back from the drawn
// pixmap.
QWidget *AccountVerificationScreen::buildHeader()
{
    const QString currentKind = kind();
    const QString icon = currentKind == QLatin1String("student")    ? QStringLiteral("school")
                         : currentKind == QLatin1String("business") ? QStringLiteral("storefront")
                                                                    : QStringLiteral("house");
    const QRgb primary = ThemeScope::of(this).scheme.primary;
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *mark = new QLabel;
    mark->setObjectName(QStringLiteral("kindIcon"));
    mark->setProperty("iconName", icon);
    mark->setPixmap(AppFonts::icon(icon, QColor::fromRgba(primary), 40).pixmap(40, 40));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = textLabel(verificationKindLabel(currentKind), "title", QStringLiteral("kindTitle"));
    texts->addWidget(title);
    texts->addWidget(textLabel(verificationKindInstruction(currentKind), "body", QStringLiteral("kindInstruction")));
    row->addLayout(texts, 1);
    return header;
}

// Needs m_request to be set; buildContent checks that before calling.
QWidget *AccountVerificationScreen::buildStatusCard()
{
    QFrame *frame = card();
    frame->setObjectName(QStringLiteral("statusCard"));
    frame->layout()->addWidget(verificationBoldLabel(QStringLiteral("Status: ") + labelOf(status()), QStringLiteral("statusTitle")));
    const QString note = m_request->value(QLatin1String("decision_note")).toString();
    if (!note.isEmpty())
        frame->layout()->addWidget(textLabel(note, "body", QStringLiteral("decisionNote")));
    return frame;
}

// The enabled state is fixed when the button is built, which works because the page is rebuilt as
// its state changes. A running pick or submit thus locks the evidence and submit buttons together.
// With the screen as the connection's context, Qt drops the callback when the screen is destroyed.
QPushButton *AccountVerificationScreen::button(const QString &text, const QString &name, std::function<void()> onClick)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setEnabled(!isSubmitting() && !isPicking());
    connect(b, &QPushButton::clicked, this, std::move(onClick));
    return b;
}

// The order of the cases decides what the user may do: a pending request shows a notice, a
// suspended or revoked one the support text, and both return before any picker or submit button
// exists. Any other status, such as one with no request yet, falls through to the form.
QWidget *AccountVerificationScreen::buildActions()
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("actionArea"));
    auto *list = new QVBoxLayout(area);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    const QString currentStatus = status();
    if (pendingReview()) {
        QFrame *box = card();
        box->setObjectName(QStringLiteral("underReviewBox"));
        auto *icon = new QLabel;
        icon->setPixmap(AppFonts::icon(QStringLiteral("hourglass_top"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 32)
                            .pixmap(32, 32));
        box->layout()->addWidget(icon);
        box->layout()->addWidget(verificationBoldLabel(kUnderReviewTitle));
        box->layout()->addWidget(textLabel(kUnderReviewText));
        list->addWidget(box);
        return area;
    }
    if (currentStatus == QLatin1String("suspended") || currentStatus == QLatin1String("revoked")) {
        list->addWidget(textLabel(kContactSupportText, "body", QStringLiteral("contactSupport")));
        return area;
    }
    if (isStudent()) {
        list->addWidget(buildSideCard(QStringLiteral("front")));
        list->addWidget(buildSideCard(QStringLiteral("back")));
    } else {
        list->addWidget(buildDocumentPicker());
    }
    // While submitting, the text is left empty because the loading indicator is laid out on top of
    // the button and would overlap it. The accessible name below keeps the button identifiable
    // meanwhile.
    QPushButton *submitButton = button(isSubmitting() ? QString() : kSubmitText, QStringLiteral("submitButton"),
                                       [this] { startDetached(submit()); });
    submitButton->setAccessibleName(kSubmitText);
    submitButton->setProperty("variant", "filled");
    if (isSubmitting()) {
        auto *busy = new QHBoxLayout(submitButton);
        busy->setContentsMargins(0, 0, 0, 0);
        busy->addWidget(new ButtonLoadingIndicator(QStringLiteral("Submitting")), 0, Qt::AlignCenter);
        // With no text to size it, the button gets a minimum height so it does not collapse around
        // the indicator.
        submitButton->setMinimumHeight(40);
    }
    list->addWidget(submitButton);
    return area;
}

// A fresh pick wins over an uploaded photo, so after choosing a replacement the user sees the new
// picture. The side also forms the object names: "front" gives "frontCard", "frontGalleryButton"
// and "frontBrowseButton".
QWidget *AccountVerificationScreen::buildSideCard(const QString &side)
{
    QFrame *frame = card();
    frame->setObjectName(side + QStringLiteral("Card"));
    frame->layout()->addWidget(verificationBoldLabel(capitalised(side) + QStringLiteral(" of student ID")));
    if (m_sides.contains(side))
        frame->layout()->addWidget(preview(m_sides.value(side).bytes, kSidePreviewHeight));
    else if (m_uploadedSides.contains(side))
        frame->layout()->addWidget(textLabel(kUploadedSideText, "muted", QStringLiteral("uploadedText")));
    else
        frame->layout()->addWidget(textLabel(kEmptySideText, "muted", QStringLiteral("emptySideText")));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The callback holds its own copy of side, as the reference passed in may be gone by the time
    // the button is clicked.
    QPushButton *gallery = button(QStringLiteral("Choose ") + side + QStringLiteral(" from gallery"),
                                  side + QStringLiteral("GalleryButton"), [this, side] { startDetached(pick(true, side)); });
    setButtonIcon(gallery, QStringLiteral("photo_library"), true);
    QPushButton *browse = button(QStringLiteral("Browse ") + side + QStringLiteral(" image files"),
                                 side + QStringLiteral("BrowseButton"), [this, side] { startDetached(pick(false, side)); });
    browse->setProperty("variant", "outlined");
    setButtonIcon(browse, QStringLiteral("attach_file"), false);
    buttons->addWidget(gallery);
    buttons->addWidget(browse);
    buttons->addStretch(1);
    // layout() returns a plain QLayout, which has no addLayout. The cast holds because card()
    // installs a QVBoxLayout.
    static_cast<QVBoxLayout *>(frame->layout())->addLayout(buttons);
    return frame;
}

// Used for kinds other than student, which send one document, so pick is called without a side.
// The browse button carries the picked file's name, which is how a chosen PDF is confirmed, since
// it has no preview.
QWidget *AccountVerificationScreen::buildDocumentPicker()
{
    auto *area = new QWidget;
    auto *list = new QVBoxLayout(area);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *gallery = button(QStringLiteral("Choose from gallery"), QStringLiteral("documentGalleryButton"),
                                  [this] { startDetached(pick(true)); });
    setButtonIcon(gallery, QStringLiteral("photo_library"), true);
    QPushButton *browse = button(m_document ? m_document->fileName : kChooseDocumentText,
                                 QStringLiteral("documentBrowseButton"), [this] { startDetached(pick(false)); });
    browse->setProperty("variant", "outlined");
    setButtonIcon(browse, QStringLiteral("attach_file"), false);
    buttons->addWidget(gallery);
    buttons->addWidget(browse);
    buttons->addStretch(1);
    list->addLayout(buttons);
    if (m_document && isImageName(m_document->fileName))
        list->addWidget(preview(m_document->bytes, kDocumentPreviewHeight));
    return area;
}

// Shown with the form and also while a request is under review, so the status can still be checked
// then.
QWidget *AccountVerificationScreen::buildFooter()
{
    auto *area = new QWidget;
    auto *list = new QVBoxLayout(area);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    if (m_error) {
        QLabel *error = textLabel(*m_error, "error", QStringLiteral("errorText"));
        list->addWidget(error);
    }
    auto *help = new QPushButton(kNeedHelpText);
    help->setObjectName(QStringLiteral("needHelpButton"));
    help->setProperty("variant", "text");
    help->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(help, &QPushButton::clicked, this, &AccountVerificationScreen::helpRequested);
    list->addWidget(help, 0, Qt::AlignLeft);
    if (m_statusMessage) {
        QLabel *message = textLabel(*m_statusMessage, "body", QStringLiteral("statusMessage"));
        message->setAccessibleName(*m_statusMessage);
        list->addWidget(message);
        // Announced as soon as it appears, as a live region is.
        QAccessibleEvent announcement(message, QAccessible::Alert);
        QAccessible::updateAccessibility(&announcement);
    }
    auto *check = new QPushButton(isChecking() ? kCheckingText : kCheckStatusText);
    check->setObjectName(QStringLiteral("checkStatusButton"));
    check->setProperty("variant", "outlined");
    // Set here instead of through button(), whose rule differs: an open pick does not block a
    // status check, but a submit or a check already running does.
    check->setEnabled(!isSubmitting() && !isChecking());
    check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(check, &QPushButton::clicked, this, [this] { startDetached(checkStatus()); });
    list->addWidget(check, 0, Qt::AlignLeft);
    return area;
}

} // namespace nestova
