/*
 * Draws the message input row, the recording bar and the attachment sheet, and turns clicks and
 * keys into the owner's callbacks. What is shown follows from m_params: setParams() replaces them
 * and places the owner's extra widgets, then refresh() and fitField() bring visibility, icons and
 * the field's height into line. An edit of the document runs the same two methods. The action
 * button and the Return key meet in submit(), which checks the length before anything is sent.
 */
#include "app/screens/chat/dm_composer.h"

#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QPainter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/widgets/app_sheet.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/spill_box_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// The button has no parent yet; the layout it is added to gives it one. As it shows only an icon,
// the tooltip also serves as its name for screen readers.
QToolButton *roundButton(const QString &tooltip)
{
    auto *button = new QToolButton;
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    return button;
}

// A tile of the attachment sheet: the icon over the label.
QToolButton *sheetTile(const DmComposer::SheetItem &item, int width, QRgb primary)
{
    auto *tile = new QToolButton;
    tile->setObjectName(QStringLiteral("attachTile"));
    tile->setText(item.label);
    tile->setToolTip(item.label);
    tile->setAccessibleName(item.label);
    tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QIcon icon;
    if (item.icon == QLatin1String("spillbox")) {
        // The SpillBox's own painted mark, not a glyph of the icon font.
        QPixmap mark(56, 56);
        // A new pixmap holds undefined pixels, so it is cleared before painting. At 56 px the mark
        // has twice the 28 px it is shown at, so it is scaled down, not up.
        mark.fill(Qt::transparent);
        QPainter markPainter(&mark);
        SpillBoxIconPainter(QColor::fromRgba(primary)).paint(markPainter, QSizeF(56, 56));
        markPainter.end();
        icon = QIcon(mark);
    } else {
        icon = AppFonts::icon(item.icon, QColor::fromRgba(primary), 28);
    }
    if (item.badge > 0) {
        // The count in a small pill over the icon's corner.
        QPixmap pixmap = icon.pixmap(40, 34);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(6, 3, icon.pixmap(28, 28));
        painter.setBrush(QColor(0xE5, 0x39, 0x35));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(24, 0, 16, 16));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(10);
        font.setBold(true);
        painter.setFont(font);
        // A count of 99 is written out, 100 and above become "99+". The exact number stays
        // readable in the tile's "badge" property.
        painter.drawText(QRectF(24, 0, 16, 16), Qt::AlignCenter, item.badge > 99 ? QStringLiteral("99+") : QString::number(item.badge));
        painter.end();
        icon = QIcon(pixmap);
        tile->setIconSize(QSize(40, 34));
        tile->setProperty("badge", item.badge);
    } else {
        tile->setIconSize(QSize(28, 28));
    }
    tile->setIcon(icon);
    QFont font = tile->font();
    font.setWeight(QFont::DemiBold);
    tile->setFont(font);
    tile->setFixedSize(width, 84);
    tile->setAutoRaise(true);
    return tile;
}

} // namespace

DmComposer::DmComposer(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 4, 12, 12);
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("composerPanel"));
    auto *panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(6);
    outer->addWidget(m_panel);

    const CampusPalette palette = CampusPalette::of(this);

    m_inputRow = new QWidget;
    auto *input = new QHBoxLayout(m_inputRow);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(6);
    m_attach = roundButton(QStringLiteral("Attach file"));
    m_attach->setObjectName(QStringLiteral("attachFile"));
    // openAttachments() is a coroutine that lasts as long as the sheet is open, so the click
    // starts it detached and returns at once.
    connect(m_attach, &QToolButton::clicked, this, [this] { startDetached(openAttachments()); });
    input->addWidget(m_attach, 0, Qt::AlignBottom);

    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("composerField"));
    // Tab moves on to the next control and types no tab character, so the buttons can be reached
    // from the keyboard.
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit#composerField { padding: 6px 10px; border-radius: 22px; }"));
    m_field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_field->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The key press goes to the field, not to the composer. Without the filter the field would
    // turn Return into a line break before the composer could send.
    m_field->installEventFilter(this);
    input->addWidget(m_field, 1);

    m_action = new QToolButton;
    m_action->setObjectName(QStringLiteral("composerAction"));
    m_action->setFixedSize(44, 44);
    m_action->setIconSize(QSize(22, 22));
    m_busyMark = new ButtonLoadingIndicator(QStringLiteral("Sending message"), std::nullopt, m_action);
    // The mark is a child of the button and in no layout, so it is centred by hand: half of what
    // its box leaves of the 44 px on each side.
    m_busyMark->setGeometry(QRect(QPoint((44 - ButtonLoadingIndicator::kBox.width()) / 2,
                                         (44 - ButtonLoadingIndicator::kBox.height()) / 2),
                                  ButtonLoadingIndicator::kBox));
    m_busyMark->hide();
    connect(m_action, &QToolButton::clicked, this, &DmComposer::runAction);
    input->addWidget(m_action, 0, Qt::AlignBottom);
    panel->addWidget(m_inputRow);

    m_recordingBar = new QWidget;
    m_recordingBar->setObjectName(QStringLiteral("recordingBar"));
    auto *bar = new QHBoxLayout(m_recordingBar);
    bar->setContentsMargins(0, 0, 0, 0);
    const QColor red = QColor::fromRgba(palette.recordingRed());
    m_cancelRecording = roundButton(QStringLiteral("Cancel recording"));
    m_cancelRecording->setIcon(AppFonts::icon(QStringLiteral("close"), red, 24));
    // The handler is looked up at the click, not at the connection, so a button connected once
    // still calls the callback of the latest setParams().
    connect(m_cancelRecording, &QToolButton::clicked, this, [this] {
        if (m_params.onCancelRecording)
            m_params.onCancelRecording();
    });
    bar->addWidget(m_cancelRecording);
    auto *dot = new QLabel;
    dot->setPixmap(AppFonts::icon(QStringLiteral("fiber_manual_record"), red, 12).pixmap(12, 12));
    bar->addWidget(dot);
    m_recordingLabel = new QLabel;
    m_recordingLabel->setObjectName(QStringLiteral("recordingText"));
    m_recordingLabel->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
    // With the Ignored policy the text's own width does not count in the layout, so the bar can
    // become narrow; the label then keeps at least 40 px.
    m_recordingLabel->setMinimumWidth(40);
    m_recordingLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_recordingLabel, 1);
    m_stopRecording = roundButton(QStringLiteral("Stop recording"));
    m_stopRecording->setIcon(AppFonts::icon(QStringLiteral("stop"), red, 24));
    connect(m_stopRecording, &QToolButton::clicked, this, [this] {
        if (m_params.onStopRecording)
            m_params.onStopRecording();
    });
    bar->addWidget(m_stopRecording);
    panel->addWidget(m_recordingBar);
    m_recordingBar->hide();

    // The attach icon and the round action button take their colours from the theme in force,
    // again after every theme change; the action's icon is drawn in the colour made for the
    // primary fill (white would vanish on the pale primary of dark themes), and so are the
    // bars that stand for it while a message is sending.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        // The callback touches the busy mark and both buttons and, through refresh(), the
        // recording widgets, so it is registered after all of them have been made.
        const ColorScheme &scheme = theme.scheme;
        m_busyMark->setBarColor(scheme.onPrimary);
        m_attach->setIcon(AppFonts::icon(QStringLiteral("attach_file"), QColor::fromRgba(scheme.onSurfaceVariant), 24));
        m_action->setStyleSheet(QStringLiteral("QToolButton#composerAction { background: %1; border-radius: 22px; border: none; }"
                                               "QToolButton#composerAction:disabled { background: %2; }")
                                    .arg(QColor::fromRgba(scheme.primary).name(),
                                         QColor::fromRgba(scheme.primary).lighter(140).name()));
        refresh();
    });
}

DmComposer::~DmComposer() = default;

// Puts a widget of the owner into one of the panel's slots and disposes of the one before it. The
// same widget again changes nothing, which lets the owner pass it on every build; null empties the
// slot. Deletion waits for the event loop, because the call may come from a signal of the old
// widget.
void DmComposer::place(QPointer<QWidget> &slot, QWidget *widget, int index)
{
    if (slot == widget)
        return;
    if (slot)
        slot->deleteLater();
    slot = widget;
    if (widget)
        static_cast<QVBoxLayout *>(m_panel->layout())->insertWidget(index, widget);
}

void DmComposer::setParams(Params params)
{
    // Compared before m_params is overwritten. Setting an unchanged document again on every build
    // would disturb the cursor and the selection.
    const bool newDocument = params.controller != m_params.controller;
    m_params = std::move(params);
    if (newDocument && m_params.controller) {
        m_field->setDocument(m_params.controller);
        // Ends the link to the former document; otherwise edits made there would go on refreshing
        // this composer.
        disconnect(m_documentConnection);
        m_documentConnection = connect(m_params.controller, &QTextDocument::contentsChanged, this, [this] {
            fitField();
            refresh();
        });
    }
    // Slots in the panel's order: header, attachment preview, main rows.
    place(m_header, m_params.header, 0);
    place(m_attachmentPreview, m_params.attachmentPreview, m_header ? 1 : 0);
    // Counts the slots filled above the main rows: with a header and an attachment preview the
    // recording preview goes in at 2, with only one of them at 1, with neither at 0.
    const int rowsAt = (m_header ? 1 : 0) + (m_attachmentPreview ? 1 : 0);
    place(m_recordingPreview, m_params.recordingPreview, rowsAt);
    refresh();
    fitField();
}

bool DmComposer::hasContent() const
{
    // Text of spaces and line breaks alone counts as empty, so it leaves the microphone on the
    // action button. An attachment is enough without any text.
    const bool text = m_params.controller && !m_params.controller->toPlainText().trimmed().isEmpty();
    return text || m_params.hasAttachment;
}

QString DmComposer::recordingText(int seconds)
{
    // Negative values count as zero. Minutes are not split into hours: 3725 seconds give 62
    // minutes and 5 seconds, "Recording 62:05".
    seconds = std::max(0, seconds);
    return QStringLiteral("Recording %1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int DmComposer::sheetColumns(int availableWidth, double textScale)
{
    // Both limits are exclusive: a width of 299 gives two columns and 300 gives three; a scale of
    // 1.5 makes exactly 21 px and keeps three, while 1.6 makes 22.4 px and gives two.
    return availableWidth < 300 || 14.0 * textScale > 21.0 ? 2 : 3;
}

// The items hold copies of the handlers, so a list made before a later setParams() still runs the
// handlers it was made with. The first four items are listed with or without a handler; poll,
// question and SpillBox appear only with one.
QList<DmComposer::SheetItem> DmComposer::sheetItems() const
{
    QList<SheetItem> items;
    // Wraps the handler because an item's action takes no argument; false tells it that the camera
    // is not wanted.
    items.append({QStringLiteral("Gallery"), QStringLiteral("photo_library"), 0, [onPick = m_params.onPickPhotos] {
                      if (onPick)
                          onPick(false);
                  }});
    items.append({QStringLiteral("Video"), QStringLiteral("videocam"), 0, m_params.onPickVideo});
    items.append({QStringLiteral("Location"), QStringLiteral("location_on"), 0, m_params.onShareLocation});
    items.append({QStringLiteral("Documents"), QStringLiteral("insert_drive_file"), 0, m_params.onPickDocuments});
    if (m_params.onCreatePoll)
        items.append({QStringLiteral("Poll"), QStringLiteral("poll"), 0, m_params.onCreatePoll});
    if (m_params.onAskQuestion)
        items.append({QStringLiteral("Question"), QStringLiteral("help_outline"), m_params.questionBadge,
                      m_params.onAskQuestion});
    if (m_params.onOpenSpillBox)
        items.append({QStringLiteral("SpillBox"), QStringLiteral("spillbox"), m_params.spillBoxBadge,
                      m_params.onOpenSpillBox});
    return items;
}

QCoro::Task<> DmComposer::openAttachments()
{
    if (m_params.busy)
        co_return;
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    // The sheet can outlive the composer, so the wait below is followed by a check of this
    // pointer. The items are taken before the wait and stay the same while the sheet is open, so
    // the index it returns still fits them.
    QPointer self(this);
    const QList<SheetItem> items = sheetItems();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("attachSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    auto *handle = new QFrame;
    handle->setFixedSize(36, 4);
    handle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(ThemeStyle::css(CampusPalette::of(this).sheetHandle())));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Attach"));
    title->setProperty("textStyle", "title");
    titleRow->addWidget(title, 1);
    auto *close = roundButton(QStringLiteral("Close attachments"));
    close->setObjectName(QStringLiteral("closeAttachments"));
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(scheme.onSurface), 22));
    connect(close, &QToolButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content);
    });
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    // The 32 px are the sheet's left and right margins of 16. In a window 400 px wide, 368 px
    // remain; at normal text size that makes three columns, and without two gaps of 12 px each
    // tile gets 344 / 3 = 114 px.
    const int viewWidth = std::min(560, window()->width()) - 32;
    const double textScale = QFontInfo(font()).pixelSize() / 14.0;
    const int columns = sheetColumns(viewWidth, textScale);
    const int tileWidth = (viewWidth - (columns - 1) * kTileSpacing) / columns;
    auto *grid = new QGridLayout;
    grid->setSpacing(kTileSpacing);
    for (int i = 0; i < items.size(); ++i) {
        QToolButton *tile = sheetTile(items[i], tileWidth, scheme.primary);
        // A tile only closes the sheet with its index as the result. The action runs further down,
        // once the sheet has returned, so whatever it opens does not lie on top of the sheet.
        connect(tile, &QToolButton::clicked, content, [content, i] {
            if (Navigator *navigator = Navigator::of(content))
                navigator->popRoute(content, i);
        });
        grid->addWidget(tile, i / columns, i % columns);
    }
    column->addLayout(grid);

    ModalOptions options;
    options.maxWidth = 560;
    const QVariant chosen = co_await showBottomSheet(this, content, options);
    // Much can change while the sheet is open: the composer may be deleted, hidden or busy by now.
    // A sheet closed without a choice gives an invalid value, which must not be read as index 0.
    if (!self || !self->isVisible() || !chosen.isValid() || self->m_params.busy)
        co_return;
    const int index = chosen.toInt();
    if (index >= 0 && index < items.size() && items[index].action)
        items[index].action();
}

bool DmComposer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return and the keypad's Enter both send. The key is consumed even while busy, so no
        // stray line break lands in the text; with Shift it passes through and the field breaks
        // the line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            if (!m_params.busy)
                submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DmComposer::fitField()
{
    // One line high at first, growing with the wrapped text up to kMaxFieldHeight, then scrolling.
    m_field->ensurePolished();
    const QFontMetrics metrics(m_field->font());
    // The chrome is what the field needs around its viewport, such as frame and padding. It is
    // measured once the field has a size; before that, an estimate from the frame width stands in.
    const int chrome = m_field->viewport()->height() > 0 && m_field->height() > m_field->viewport()->height()
                           ? m_field->height() - m_field->viewport()->height()
                           : 2 * m_field->frameWidth() + 16;
    const int margin = int(std::ceil(m_field->document()->documentMargin() * 2));
    const int width = std::max(40, m_field->viewport()->width() - margin);
    int textHeight = 0;
    // Adds up the paragraphs, each wrapped to the present width. An empty one counts as a full
    // line, since the bounding box of no text would not give it the height of one.
    for (QTextBlock block = m_field->document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        textHeight += text.isEmpty() ? metrics.lineSpacing()
                                     : metrics.boundingRect(QRect(0, 0, width, 1 << 20),
                                                            Qt::TextWordWrap | Qt::TextWrapAnywhere, text).height();
    }
    const int oneLine = metrics.lineSpacing() + margin + chrome;
    // For example, with lines of 18 px and 22 px of margin and chrome, one line makes 40 px and
    // three make 76; nine would need 184, so the field stops at 120 and scrolls.
    const int wanted = std::clamp(textHeight + margin + chrome, oneLine, kMaxFieldHeight);
    // Setting the height can cause another resize, and resizeEvent() calls this method again;
    // leaving an equal height alone ends that circle.
    if (m_field->height() != wanted)
        m_field->setFixedHeight(wanted);
    m_field->setVerticalScrollBarPolicy(textHeight + margin + chrome > kMaxFieldHeight ? Qt::ScrollBarAsNeeded
                                                                                       : Qt::ScrollBarAlwaysOff);
}

void DmComposer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, so the height has to be worked out again.
    fitField();
}

void DmComposer::runAction()
{
    // The one button records, sends or confirms an edit. An emptied edit is stopped here, as it
    // would otherwise fall through to the next branch and start a recording.
    if (m_params.busy || (m_params.editing && !hasContent()))
        return;
    if (!hasContent()) {
        if (m_params.onStartRecording)
            m_params.onStartRecording();
    } else {
        submit();
    }
}

bool DmComposer::tooLong() const
{
    // Counts the raw text with its outer spaces. Exactly 4000 units still pass and 4001 do not; an
    // emoji outside the basic plane counts as two.
    return m_params.controller && m_params.controller->toPlainText().size() > kMaxLength;
}

// Return comes here whatever hasContent() says, unlike a click on the button, so onSend can be
// called with a blank field.
void DmComposer::submit()
{
    if (!tooLong()) {
        if (m_params.onSend)
            m_params.onSend();
        return;
    }
    if (m_params.onTooLong) {
        m_params.onTooLong();
        return;
    }
    SnackBar bar;
    bar.text = kTooLongText;
    bar.duration = std::chrono::milliseconds(kTooLongSnackMs);
    showSnackBar(this, std::move(bar));
}

void DmComposer::refresh()
{
    const Params &p = m_params;
    const bool content = hasContent();
    // At most one of the three areas shows: hideInput hides them all, then a running recording
    // takes the place, then the preview of a finished one, and otherwise the input row.
    m_inputRow->setVisible(!p.hideInput && !p.recording && !p.recordingPreview);
    m_recordingBar->setVisible(!p.hideInput && p.recording);
    if (m_recordingPreview)
        m_recordingPreview->setVisible(!p.hideInput && !p.recording);

    m_attach->setVisible(!p.editing);
    m_attach->setEnabled(!p.busy);
    // The field stays enabled while busy (only sending waits): a disabled field would hand the
    // keyboard focus on to the next control, the app bar's Back button, where the next words
    // typed would be lost and a space would leave the page.
    m_field->setPlaceholderText(p.editing ? QStringLiteral("Edit message...") : QStringLiteral("Type a message..."));

    m_busyMark->setVisible(p.busy);
    // The first match wins: busy leaves the icon empty so that the busy mark stands alone, editing
    // gives the check mark, content the send icon, and an empty field the microphone.
    QString icon;
    if (!p.busy)
        icon = p.editing ? QStringLiteral("check") : content ? QStringLiteral("send") : QStringLiteral("mic");
    m_action->setIcon(icon.isEmpty() ? QIcon()
                                     : AppFonts::icon(icon, QColor::fromRgba(ThemeScope::of(this).scheme.onPrimary), 22));
    m_action->setProperty("materialIcon", icon);
    const QString tooltip = !content && !p.busy ? QStringLiteral("Record voice message") : QStringLiteral("Send message");
    m_action->setToolTip(tooltip);
    m_action->setAccessibleName(p.busy ? QStringLiteral("Sending message") : tooltip);
    // Repeats the condition of runAction(), so the button looks disabled exactly when a click
    // would do nothing for these reasons.
    m_action->setEnabled(!p.busy && !(p.editing && !content));

    m_recordingLabel->setText(recordingText(p.recordingSeconds));
    m_cancelRecording->setEnabled(!p.busy);
    m_stopRecording->setEnabled(!p.busy);
}

} // namespace nestova
