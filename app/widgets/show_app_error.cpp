#include "app/widgets/show_app_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

#include "engine/async/cancelled.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Set on a navigator while its error dialog is open (a property: it does not keep the navigator alive).
constexpr const char *kErrorOpenFlag = "nestovaAppErrorOpen";
constexpr int kMessageWidth = 420;
// The least of the message that stays in sight in a small window: about two lines.
constexpr int kMinMessageHeight = 48;

// The message text; tells its scroll view when its font changed (its height changes with it).
class MessageLabel : public QLabel {
public:
    std::function<void()> onFontChange;

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event); // first: it drops the sizes the label measured with the old font
        if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && onFontChange)
            onFontChange();
    }
};

// A vertical scroll view of the message that asks for the message's width and full height,
// and can shrink to a couple of lines. It sizes the message itself: the text block is as wide as
// the view allows, up to its own width, and always as tall as its wrapped text.
class MessageScroll : public QScrollArea {
public:
    MessageScroll(QLabel *message, QWidget *parent) : QScrollArea(parent), m_message(message)
    {
        setWidgetResizable(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        setWidget(message);
    }
    QSize sizeHint() const override
    {
        // Room for the scroll bar beside the text block, so that a long message keeps its width.
        return QSize(kMessageWidth + scrollBarWidth(), messageHeight(kMessageWidth));
    }
    QSize minimumSizeHint() const override
    {
        return QSize(120, std::min(kMinMessageHeight, messageHeight(kMessageWidth)));
    }
    void fitMessage()
    {
        const int available = contentsRect().width();
        int width = std::min(kMessageWidth, available);
        int height = messageHeight(width);
        if (height > contentsRect().height()) { // the scroll bar shows and takes its room
            width = std::min(kMessageWidth, available - scrollBarWidth());
            height = messageHeight(width);
        }
        m_message->resize(std::max(0, width), height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        fitMessage();
    }
    void showEvent(QShowEvent *event) override
    {
        QScrollArea::showEvent(event);
        fitMessage();
    }

private:
    int scrollBarWidth() const { return verticalScrollBar()->sizeHint().width(); }
    int messageHeight(int width) const
    {
        m_message->ensurePolished();
        return m_message->heightForWidth(width);
    }

    QLabel *m_message;
};

QWidget *buildErrorDialog(const MaterialTheme &theme, const QString &title, const QString &message, Navigator *navigator)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);

    auto *icon = new QLabel(content);
    icon->setPixmap(AppFonts::icon(QStringLiteral("error_outline"), QColor::fromRgba(theme.scheme.error), 32).pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft);
    layout->addWidget(icon);

    auto *titleLabel = new QLabel(title, content);
    titleLabel->setProperty("role", "dialogTitle");
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);

    auto *messageLabel = new MessageLabel;
    messageLabel->setObjectName(QStringLiteral("appErrorMessage"));
    messageLabel->setProperty("role", "dialogContent");
    messageLabel->setTextFormat(Qt::RichText);
    messageLabel->setText(QStringLiteral("<div style=\"line-height:150%\">%1</div>")
                              .arg(message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    messageLabel->setWordWrap(true);
    messageLabel->setMaximumWidth(kMessageWidth);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The message takes the room the window leaves it and scrolls beyond that, so that the
    // button keeps its own row below it.
    auto *scroll = new MessageScroll(messageLabel, content);
    messageLabel->onFontChange = [scroll] {
        scroll->fitMessage();
        scroll->updateGeometry();
    };
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *gotIt = new QPushButton(QStringLiteral("Got it"), content);
    gotIt->setProperty("variant", "filled");
    gotIt->setDefault(true);
    gotIt->setCursor(Qt::PointingHandCursor);
    QObject::connect(gotIt, &QPushButton::clicked, content, [navigator = QPointer(navigator), content] {
        if (navigator)
            navigator->popRoute(content);
    });
    buttons->addWidget(gotIt);
    layout->addLayout(buttons);
    return content;
}

} // namespace

QCoro::Task<> showAppError(const QWidget *context, QString message, QString title)
{
    if (!Navigator::isShown(context))
        co_return;
    QPointer<Navigator> navigator = Navigator::of(context, true);
    if (!navigator || navigator->property(kErrorOpenFlag).toBool())
        co_return;
    navigator->setProperty(kErrorOpenFlag, true);
    bool failed = false;
    std::exception_ptr failure;
    try {
        QWidget *dialog = buildErrorDialog(ThemeScope::of(context), title, message, navigator);
        co_await showDialog(context, dialog);
    } catch (...) {
        failed = true;
        failure = std::current_exception();
    }
    if (navigator)
        navigator->setProperty(kErrorOpenFlag, false);
    // The navigator went away with the dialog on it: the caller does not go on either.
    rethrowIfCancelled(failure);
    // A dialog that could not be shown must not turn a reported failure into a new one.
    if (failed)
        reportUnawaitedFailure(failure);
}

} // namespace nestova
