/*
 * Lays out a page's top bar as three parts in a row, a leading slot, a stretching title and the
 * actions, and keeps them in step with the theme and the navigator around it. restyle() derives
 * height, alignment and icons from the theme, while updateLeading() decides whether the back
 * button and its slot show. Both depend on where the bar sits in the widget tree, so event() runs
 * them again when the parent, style or palette changes and when the bar is shown.
 */
#include "engine/app_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {
// Width of the leading slot and least width of the actions: equal sides keep a centred title in
// the middle while the actions fit in it.
constexpr int kSlot = 48;
} // namespace

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent)
{
    setProperty("role", "appBar");
    // Without this a QWidget subclass does not paint the background a style sheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(4, 0, 4, 0);
    m_row->setSpacing(0);

    m_leadingSlot = new QWidget(this);
    m_leadingSlot->setFixedWidth(kSlot);
    auto *leadingLayout = new QHBoxLayout(m_leadingSlot);
    leadingLayout->setContentsMargins(0, 0, 0, 0);
    m_back = new QToolButton(m_leadingSlot);
    m_back->setToolTip(tr("Back"));
    m_back->setAccessibleName(tr("Back"));
    m_back->setCursor(Qt::PointingHandCursor);
    connect(m_back, &QToolButton::clicked, this, [this] {
        // The bar is passed as a parameter, not captured: parameters are kept in the coroutine's
        // frame, while captures would die with this temporary lambda. Popping may destroy the bar,
        // so nothing touches it after the await.
        startDetached([](QPointer<AppBar> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            if (Navigator *navigator = Navigator::of(self))
                co_await navigator->maybePop(QVariant());
        }(QPointer<AppBar>(this)));
    });
    leadingLayout->addWidget(m_back);

    m_titleHolder = new QWidget(this);
    auto *titleLayout = new QHBoxLayout(m_titleHolder);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = new QLabel(title, m_titleHolder);
    m_titleLabel->setProperty("role", "appBarTitle");
    // Titles with markup characters are shown literally.
    m_titleLabel->setTextFormat(Qt::PlainText);
    titleLayout->addWidget(m_titleLabel);

    m_actions = new QWidget(this);
    auto *actionsLayout = new QHBoxLayout(m_actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(4);
    m_actions->setMinimumWidth(kSlot);

    m_row->addWidget(m_leadingSlot);
    m_row->addWidget(m_titleHolder, 1);
    m_row->addWidget(m_actions);
    restyle();
}

void AppBar::setTitle(const QString &title) { m_titleLabel->setText(title); }

QString AppBar::title() const { return m_titleLabel->text(); }

void AppBar::setTitleWidget(QWidget *widget)
{
    // Hidden rather than deleted, because title(), setTitle() and restyle() still use the label.
    m_titleLabel->hide();
    m_titleHolder->layout()->addWidget(widget);
}

void AppBar::setLeading(QWidget *widget)
{
    // Stays set even for a null widget, so from here on updateLeading() leaves the navigator out
    // of it.
    m_customLeading = true;
    m_back->hide();
    if (m_leading)
        m_leading->deleteLater();
    m_leading = widget;
    if (widget) {
        widget->setParent(m_leadingSlot);
        m_leadingSlot->layout()->addWidget(widget);
    }
    updateLeading();
}

void AppBar::setAutomaticallyImplyLeading(bool imply)
{
    m_implyLeading = imply;
    updateLeading();
}

QToolButton *AppBar::addAction(const QString &iconName, const QString &tooltip, std::function<void()> onTriggered)
{
    auto *button = new QToolButton(m_actions);
    // Only the icon's name is stored; restyle() below draws it, and draws it again in the new
    // colour when the theme changes.
    button->setProperty("materialIcon", iconName);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [onTriggered = std::move(onTriggered)] {
        if (onTriggered)
            onTriggered();
    });
    m_actions->layout()->addWidget(button);
    restyle();
    return button;
}

void AppBar::addActionWidget(QWidget *widget)
{
    m_actions->layout()->addWidget(widget);
    restyle();
}

void AppBar::setScrolledUnder(bool scrolledUnder)
{
    // A property that was never set reads as false, so a first call with false also ends here and
    // spares the repolish.
    if (property("scrolledUnder").toBool() == scrolledUnder)
        return;
    setProperty("scrolledUnder", scrolledUnder);
    // Style sheet rules that test a property are not evaluated again when it changes; repolishing
    // forces that.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

QSize AppBar::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), ThemeScope::of(this).appBar.toolbarHeight);
}

bool AppBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
        restyle();
        updateLeading();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void AppBar::setCenterTitle(std::optional<bool> centre)
{
    m_centerTitle = centre;
    restyle();
    updateLeading();
}

void AppBar::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const bool centre = m_centerTitle.value_or(theme.appBar.centerTitle);
    setFixedHeight(theme.appBar.toolbarHeight);
    m_titleLabel->setAlignment(centre ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    // The row already has a left margin of 4, so a spacing of 16 becomes 12 here and the title
    // starts 16 from the edge when no leading slot shows.
    m_titleHolder->layout()->setContentsMargins(centre ? 0 : theme.appBar.titleSpacing - 4, 0, 0, 0);
    const QColor foreground = QColor::fromRgba(theme.appBar.foreground);
    m_back->setIcon(AppFonts::icon(QStringLiteral("arrow_back"), foreground, 24));
    m_back->setIconSize(QSize(24, 24));
    // The search is recursive, so buttons inside widgets from addActionWidget() are found too.
    // Those without an icon name keep the icon they have.
    for (QToolButton *button : m_actions->findChildren<QToolButton *>()) {
        const QString icon = button->property("materialIcon").toString();
        if (!icon.isEmpty()) {
            button->setIcon(AppFonts::icon(icon, foreground, 24));
            button->setIconSize(QSize(24, 24));
        }
    }
}

void AppBar::updateLeading()
{
    if (m_customLeading) {
        m_leadingSlot->setVisible(m_leading != nullptr);
        return;
    }
    // Null outside a navigator, in which case there is nothing to go back to and the button hides.
    Navigator *navigator = Navigator::of(this);
    const bool canGoBack = m_implyLeading && navigator && navigator->canPop();
    m_back->setVisible(canGoBack);
    // A centred title keeps a leading slot either way so that it stays centred.
    m_leadingSlot->setVisible(canGoBack || m_centerTitle.value_or(ThemeScope::of(this).appBar.centerTitle));
}

} // namespace nestova
