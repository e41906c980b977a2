/*
 * Shows a fixed set of questions as cards that fold open, filtered by a search text and one topic
 * chip. The search field's text and m_chip are the whole filter state; a change to either leads to
 * refresh(), which asks matching() for the indexes to show and then sets the visibility of the
 * cards, the checked chip, the count and the empty panel. Those indexes are positions in faqs()
 * and in m_cards alike, so both must keep the same order. Cards are created once and then just
 * hidden or shown.
 */
#include "app/screens/settings/faqs_screen.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/settings/settings_widgets.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/circle_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kFaqsMaxWidth = 720;
// A topic with no chip of its own; matching() shows it under both Stays and Marketplace.
const QString kListings = QStringLiteral("Listings");

} // namespace

// A header button that folds the answer below it in and out. The body starts hidden, and its
// hidden flag is the only record of the state, so there is no separate member to keep in step.
FaqCard::FaqCard(const QString &icon, const QString &question, const QString &answer, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("faqCard"));
    setProperty("role", "card");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    m_header = new QPushButton(question, this);
    m_header->setObjectName(QStringLiteral("faqQuestion"));
    m_header->setProperty("variant", "text");
    m_header->setIconSize(QSize(22, 22));
    // The button pointer and the icon name are captured by value, as the callback can outlive the
    // constructor's arguments. Setting the icon here keeps its colour in line with the theme.
    ThemeFollower::follow(m_header, [header = m_header, icon](const MaterialTheme &theme) {
        header->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.primary), 22));
    });
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("text-align: left; padding: 10px 12px; font-weight: 600;"));
    m_header->setAccessibleName(question);
    layout->addWidget(m_header);
    m_body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(16, 0, 16, 14);
    bodyLayout->setSpacing(10);
    auto *divider = new QFrame(m_body);
    divider->setProperty("role", "divider");
    bodyLayout->addWidget(divider);
    auto *answerLabel = new QLabel(answer, m_body);
    answerLabel->setObjectName(QStringLiteral("faqAnswer"));
    answerLabel->setProperty("textStyle", "body");
    answerLabel->setWordWrap(true);
    answerLabel->setTextFormat(Qt::PlainText);
    answerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bodyLayout->addWidget(answerLabel);
    layout->addWidget(m_body);
    m_body->hide();
    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!isExpanded()); });
}

QString FaqCard::question() const { return m_header->text(); }

// Asks for the body's own flag. isVisible() would also be false when the card or the page around
// it is hidden, so an open card that the filter hides would count as folded.
bool FaqCard::isExpanded() const { return !m_body->isHidden(); }

void FaqCard::setExpanded(bool expanded) { m_body->setVisible(expanded); }

// The questions in display order: topic, icon, question and answer.
const char *const kFaqTable[][4] = {
    {"Account", "groups", "Who can use Nestova?",
     "Nestova connects students, accommodation providers, businesses and service providers. Choose the appropriate "
     "account type when signing up."},
    {"Stays", "apartment", "How do I find accommodation?",
     "Open Stays, choose a campus and browse listings. Open a place to view its details, contact the provider or submit "
     "an application."},
    {"Listings", "notifications_active", "How do listing alerts work?",
     "Tap the bell in Stays or Marketplace and save your preferences. You will be notified when a new matching listing "
     "appears. You can pause or delete your alerts."},
    {"Marketplace", "storefront", "How do I buy or sell on Marketplace?",
     "Browse Offers and contact a seller through chat. Use Sell / Offer to create a listing. Use Requests to post "
     "something you are looking for. Check the item and seller before making a payment."},
    {"Connect", "travel_explore", "How do I find a lost item?",
     "Open Connect → Lost & Found. Browse by campus or post a photo and description. Contact the poster privately and "
     "mark your post resolved when the item is returned."},
    {"Connect", "forum", "What is the difference between groups and channels?",
     "Groups are shared conversations with member and admin controls. Channels let admins publish updates for "
     "followers. Group and channel links can be shared through the app."},
    {"Connect", "question_answer", "How does SpillBox work?",
     "A channel admin creates a SpillBox question. Responses go to a separate review section. Approved responses can be "
     "published anonymously. Do not include personal information you do not want shared."},
    {"Account", "flag", "How do I report or block someone?",
     "Use the report or block options on supported profiles, content or conversations. Reports are reviewed by the "
     "admin team. You cannot report or block yourself."},
    {"Account", "notifications_off", "Why am I not receiving push notifications?",
     "Allow notifications for Nestova in your device settings and check your internet connection. You can also check "
     "Activity and your unread chats inside the app."},
    {"Account", "lightbulb_outline", "How can I suggest an improvement or report a bug?",
     "Open Settings → Feedback, select a category and describe your suggestion or problem. For account help, use "
     "Contact support."},
};

// Built on the first call and shared afterwards. The table has the icon second while Faq takes it
// last, hence the changed order in append(). The texts are decoded as UTF-8 because some contain
// characters such as the arrow in "Open Connect → Lost & Found".
const QList<FaqsScreen::Faq> &FaqsScreen::faqs()
{
    static const QList<Faq> list = [] {
        QList<Faq> faqs;
        for (const auto &[topic, icon, question, answer] : kFaqTable)
            faqs.append({QString::fromUtf8(topic), QString::fromUtf8(question), QString::fromUtf8(answer), QString::fromUtf8(icon)});
        return faqs;
    }();
    return list;
}

// The labels double as filter values: matching() compares them with the topics in the table, so a
// label and its topic must be spelled alike. The order is that of the buttons on the page, and the
// theme callback finds each button's icon by its position here.
const QList<QPair<QString, QString>> &FaqsScreen::chips()
{
    static const QList<QPair<QString, QString>> list{
        {kAll, QStringLiteral("apps")},
        {QStringLiteral("Stays"), QStringLiteral("apartment")},
        {QStringLiteral("Marketplace"), QStringLiteral("storefront")},
        {QStringLiteral("Connect"), QStringLiteral("forum")},
        {QStringLiteral("Account"), QStringLiteral("person_outline")},
    };
    return list;
}

// Returns the positions in faqs() that pass both the topic and the text test, in display order.
// For the search " BELL " and the chip Stays, the query becomes "bell"; of the two questions under
// that chip only the one on listing alerts mentions it, so the result is the single index 2.
QList<int> FaqsScreen::matching(const QString &search, const QString &chip)
{
    const QString query = search.trimmed().toLower();
    QList<int> shown;
    for (int i = 0; i < faqs().size(); ++i) {
        const Faq &faq = faqs()[i];
        // Listing alerts belong to both Stays and Marketplace.
        const bool topic = chip == kAll || faq.topic == chip ||
                           (faq.topic == kListings && (chip == QLatin1String("Stays") || chip == QLatin1String("Marketplace")));
        // The query is looked for as one piece, not word by word: "bell stays" finds nothing,
        // though the alerts answer contains "bell in Stays". An empty or blank search passes every
        // question.
        const bool text = query.isEmpty() || (faq.question + QLatin1Char(' ') + faq.answer).toLower().contains(query);
        if (topic && text)
            shown << i;
    }
    return shown;
}

// Blanks count as no search, as they do in matching(), so the unfiltered page has a heading in
// place of a number. Otherwise the wording follows the number: "0 answers", "1 answer", "2
// answers".
QString FaqsScreen::countText(const QString &search, const QString &chip, int shown)
{
    if (search.trimmed().isEmpty() && chip == kAll)
        return QStringLiteral("Common questions");
    return QString::number(shown) + (shown == 1 ? QStringLiteral(" answer") : QStringLiteral(" answers"));
}

// Builds the page from top to bottom and ends with refresh(), which needs the cards, chips, count
// label and empty panel to exist.
FaqsScreen::FaqsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("faqsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    m_scroll = CentredColumn::scrolling(kFaqsMaxWidth, &column);
    m_scaffold = new AppScaffold(m_scroll, this);
    m_scaffold->setAppBar(new AppBar(QStringLiteral("FAQs")));
    outer->addWidget(m_scaffold);
    QWidget *content = column->parentWidget();

    auto *headingRow = new QHBoxLayout;
    headingRow->setSpacing(14);
    auto *headingIcon = new CircleIcon(QStringLiteral("help_outline"), 48, 26, QColor(), QColor(), content);
    headingIcon->setObjectName(QStringLiteral("faqsHeadingIcon"));
    headingRow->addWidget(headingIcon);
    auto *heading = new QLabel(QStringLiteral("How can we help?"), content);
    heading->setObjectName(QStringLiteral("faqsHeading"));
    heading->setProperty("textStyle", "headline");
    headingRow->addWidget(heading, 1);
    column->addLayout(headingRow);

    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("faqSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search questions"));
    // Both actions start with an empty icon; the theme callback near the end of the constructor
    // supplies them in the right colour.
    QAction *searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setText(QStringLiteral("Clear search"));
    m_clear->setToolTip(QStringLiteral("Clear search"));
    // Clearing changes the text, so the list is refreshed through the textChanged connection below
    // and needs no call of its own.
    connect(m_clear, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refresh(); });
    column->addWidget(m_search);

    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    for (const auto &[label, icon] : chips()) {
        auto *chip = new QPushButton(label, content);
        chip->setObjectName(QStringLiteral("faqChip"));
        chip->setProperty("variant", "outlined");
        // A click on a checkable button flips it before `clicked` arrives, so clicking the
        // selected chip would leave it unchecked. selectChip() refreshes even for the same topic,
        // which checks it again.
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, label = label] {
            // Choosing a topic puts the keyboard away.
            m_search->clearFocus();
            selectChip(label);
        });
        // Appended in the order of chips(), which the theme callback relies on when it looks up
        // icons by index.
        m_chipButtons << chip;
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addLayout(chipRow);

    m_count = new QLabel(content);
    m_count->setObjectName(QStringLiteral("faqCount"));
    m_count->setProperty("textStyle", "subtitle");
    column->addWidget(m_count);

    // Built once and shown by refresh() when no question matches. Its button drops both the search
    // text and the topic.
    m_empty = new QWidget(content);
    m_empty->setObjectName(QStringLiteral("faqEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 24, 0, 24);
    emptyLayout->setSpacing(8);
    auto *emptyIcon = new QLabel(m_empty);
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    auto *emptyTitle = new QLabel(QStringLiteral("No matching questions"), m_empty);
    emptyTitle->setProperty("textStyle", "subtitle");
    emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto *emptyText = new QLabel(QStringLiteral("Try another keyword or category."), m_empty);
    emptyText->setProperty("textStyle", "muted");
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    m_reset = new QPushButton(QStringLiteral("Reset search"), m_empty);
    m_reset->setObjectName(QStringLiteral("faqReset"));
    m_reset->setProperty("variant", "text");
    m_reset->setCursor(Qt::PointingHandCursor);
    connect(m_reset, &QPushButton::clicked, this, &FaqsScreen::resetSearch);
    emptyLayout->addWidget(m_reset, 0, Qt::AlignHCenter);
    column->addWidget(m_empty);

    // The cards live as long as the page, so that each keeps its expanded state while hidden.
    for (const Faq &faq : faqs()) {
        auto *card = new FaqCard(faq.icon, faq.question, faq.answer, content);
        m_cards << card;
        column->addWidget(card);
    }
    column->addStretch(1);

    // The local pointers are captured by value because the callback can run after the constructor
    // has returned. Everything here whose colour is set in code gets it in this one place, so a
    // new tinted icon belongs here too.
    ThemeFollower::follow(content, [=, this](const MaterialTheme &theme) {
        const ColorScheme &scheme = theme.scheme;
        const QColor muted = QColor::fromRgba(CampusPalette::fromTheme(theme).muted());
        headingIcon->setColours(QColor::fromRgba(scheme.primaryContainer), QColor::fromRgba(scheme.onPrimaryContainer));
        searchIcon->setIcon(AppFonts::icon(QStringLiteral("search"), muted, 20));
        m_clear->setIcon(AppFonts::icon(QStringLiteral("close"), muted, 20));
        emptyIcon->setPixmap(AppFonts::icon(QStringLiteral("search_off"), muted, 48).pixmap(48, 48));
        // The outlined buttons' common style draws a checked one like the others: the selected
        // topic takes the secondary container instead.
        const QString selectedChip = QStringLiteral("QPushButton:checked { background: %1; color: %2; border-color: %1; }")
                                         .arg(ThemeStyle::css(scheme.secondaryContainer), ThemeStyle::css(scheme.onSecondaryContainer));
        for (int i = 0; i < m_chipButtons.size(); ++i) {
            m_chipButtons[i]->setStyleSheet(selectedChip);
            m_chipButtons[i]->setIcon(AppFonts::icon(chips()[i].second, QColor::fromRgba(scheme.primary), 18));
        }
    });

    // Scrolling puts the keyboard away.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_search->hasFocus())
            m_search->clearFocus();
    });
    refresh();
}

// Refreshes without testing whether the topic changed, since the click has already altered the
// button's checked state.
void FaqsScreen::selectChip(const QString &chip)
{
    m_chip = chip;
    refresh();
}

void FaqsScreen::resetSearch()
{
    // Set before the text is cleared: clear() may emit textChanged and so refresh at once, and
    // that pass should already see the topic kAll.
    m_chip = kAll;
    m_search->clear();
    // Needed when the search field was empty already: clear() then emits nothing, and the new
    // topic would not show.
    refresh();
}

QList<int> FaqsScreen::shownIndexes() const
{
    return matching(m_search->text(), m_chip);
}

// Finds a chip by its label. The result is null for a text that is no chip, which includes the
// topic "Listings".
QPushButton *FaqsScreen::chipButton(const QString &chip) const
{
    for (QPushButton *button : m_chipButtons)
        if (button->text() == chip)
            return button;
    return nullptr;
}

// Brings the widgets in line with the search text and m_chip. It changes neither of them, so it
// can be called repeatedly without harm.
void FaqsScreen::refresh()
{
    const QList<int> shown = shownIndexes();
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setVisible(shown.contains(i));
    // Exactly the chip whose label equals m_chip ends up checked. setChecked() does not emit
    // `clicked`, so this does not lead back into selectChip().
    for (QPushButton *button : m_chipButtons)
        button->setChecked(button->text() == m_chip);
    // The count comes from the same list that set the cards' visibility, so the number and the
    // cards agree.
    m_count->setText(countText(m_search->text(), m_chip, int(shown.size())));
    m_empty->setVisible(shown.isEmpty());
    // Any text at all, blanks included, can be cleared.
    m_clear->setVisible(!m_search->text().isEmpty());
}

} // namespace nestova
