#include "app/widgets/show_app_error.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Set on a navigator while its error dialog is open (a property: it does not keep the navigator alive).
constexpr const char *kErrorOpenFlag = "nestovaAppErrorOpen";
constexpr int kMessageWidth = 420;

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

    auto *messageLabel = new QLabel(content);
    messageLabel->setObjectName(QStringLiteral("appErrorMessage"));
    messageLabel->setProperty("role", "dialogContent");
    messageLabel->setTextFormat(Qt::RichText);
    messageLabel->setText(QStringLiteral("<div style=\"line-height:150%\">%1</div>")
                              .arg(message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    messageLabel->setWordWrap(true);
    messageLabel->setFixedWidth(kMessageWidth);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *scroll = new QScrollArea(content);
    scroll->setWidget(messageLabel);
    scroll->setWidgetResizable(false);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int messageHeight = messageLabel->heightForWidth(kMessageWidth);
    messageLabel->setFixedHeight(messageHeight);
    scroll->setFixedWidth(kMessageWidth + 12);
    scroll->setMaximumHeight(messageHeight);
    scroll->setMinimumHeight(std::min(messageHeight, 240));
    layout->addWidget(scroll);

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
    // A dialog that could not be shown must not turn a reported failure into a new one.
    if (failed)
        reportUnawaitedFailure(failure);
}

} // namespace nestova
