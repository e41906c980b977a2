/*
 * Supplies the frame and the cards that pages are put together from, and the way to open a page.
 * FeaturePage nests its views in a column, the column in a scroll area and that in a scaffold with
 * an app bar; setViews() can swap the views later without touching the rest. InfoCard decides
 * once, in its constructor, whether it is a button, by whether it was given an action, and its
 * event handlers test that same action. pushPage() takes over the page it is given, whether or not
 * a navigator is found.
 */
#include "app/screens/expansion/feature_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

// `context` is used only before the first suspension, so it has to be alive at the call but may go
// away while the page is open. The caller must not delete `page`: it is handed to the navigator or
// deleted here. Without a navigator the result is an invalid QVariant.
QCoro::Task<QVariant> pushPage(const QWidget *context, QWidget *page)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator) {
        delete page;
        co_return QVariant();
    }
    co_return co_await navigator->push(page);
}

// ---- FeaturePage ----

FeaturePage::FeaturePage(const QString &title, QList<QWidget *> views, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the holder follow the viewport's width, so that long texts wrap. With the horizontal
    // bar switched off, wider content could not be scrolled into view.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    (new CampusScrollController)->attach(m_scroll);
    // Centred and at most kMaxWidth wide, the margins inside the column.
    auto *holder = new CentredColumn(kMaxWidth, QMargins());
    holder->setAutoFillBackground(false);
    m_column = holder->column();
    m_column->setObjectName(QStringLiteral("featureColumn"));
    m_columnLayout = holder->columnLayout();
    m_columnLayout->setContentsMargins(16, 16, 16, 24);
    // Takes up the spare height below the views and so keeps a short page at the top. setViews()
    // inserts in front of it and never removes it.
    m_columnLayout->addStretch(1);
    m_scroll->setWidget(holder);
    m_scroll->viewport()->setAutoFillBackground(false);

    m_scaffold = new AppScaffold(m_scroll, this);
    m_appBar = new AppBar(title);
    m_scaffold->setAppBar(m_appBar);
    // The page's title is larger and bolder than other app bars'.
    for (QLabel *label : m_appBar->findChildren<QLabel *>()) {
        // The title label is recognised by its text, so this has to run after the app bar was
        // built with that title.
        if (label->text() == title) {
            QFont font = label->font();
            font.setPixelSize(20);
            font.setBold(true);
            label->setFont(font);
            label->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
        }
    }
    layout->addWidget(m_scaffold);
    // Comes last because it needs m_columnLayout with its stretch in place.
    setViews(std::move(views));
}

void FeaturePage::setViews(QList<QWidget *> views)
{
    // deleteLater() is used because the call may come from a handler of one of the old views,
    // which must survive until that handler returns. Hiding them takes them off the screen at
    // once. The new list must not contain an old view, as it would be deleted too.
    for (QWidget *old : std::as_const(m_views)) {
        m_columnLayout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_views = std::move(views);
    int at = 0;
    // Three views take the indexes 0, 1 and 2, which moves the stretch to index 3.
    for (QWidget *view : std::as_const(m_views))
        m_columnLayout->insertWidget(at++, view);
}

// ---- InfoCard ----

InfoCard::InfoCard(const QString &title, const QString &body, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_body(body), m_onTap(std::move(onTap))
{
    setProperty("role", "card");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(12);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("infoCardTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    text->addWidget(m_title);
    // Tests the member, since the parameter was moved from in the initialiser list. The body may
    // be cut on screen here, but body() still returns the full text.
    if (m_onTap) {
        m_elided = new ElidedLabel(body, 3, this);
        m_elided->setObjectName(QStringLiteral("infoCardBody"));
        text->addWidget(m_elided);
        m_chevron = new QLabel(this);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(title);
    } else {
        m_bodyLabel = new QLabel(body, this);
        m_bodyLabel->setObjectName(QStringLiteral("infoCardBody"));
        m_bodyLabel->setTextFormat(Qt::PlainText);
        m_bodyLabel->setWordWrap(true);
        // Only a card without an action gets selectable text: a label that handles the mouse for
        // selection would keep clicks from the card.
        m_bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->addWidget(m_bodyLabel);
    }
    row->addLayout(text, 1);
    if (m_chevron)
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    // Follows the creation of the labels, because restyle() works on whichever of them this card
    // has.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
}

QString InfoCard::title() const
{
    return m_title->text();
}

void InfoCard::tap()
{
    if (m_onTap)
        m_onTap();
}

void InfoCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A card without an action passes the event on, as does a release outside the card or of
    // another button.
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void InfoCard::keyPressEvent(QKeyEvent *event)
{
    if (m_onTap && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        tap();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Exactly one of m_elided and m_bodyLabel is set, and m_chevron exists only together with
// m_elided, so each is tested before use.
void InfoCard::restyle()
{
    const QRgb muted = CampusPalette::of(this).muted();
    if (m_elided)
        m_elided->setTextColor(muted);
    if (m_bodyLabel)
        m_bodyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(muted)));
    if (m_chevron)
        m_chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(muted), 24).pixmap(24, 24));
}

// ---- SectionTitle ----

SectionTitle::SectionTitle(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setProperty("textStyle", "subtitle");
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setStyleSheet(QStringLiteral("font-weight: 700; margin-top: 12px; margin-bottom: 4px;"));
}

} // namespace nestova
