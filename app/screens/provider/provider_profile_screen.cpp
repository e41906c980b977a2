/*
 * Shows a provider's public page: a header card drawn from the profile JSON, and under it either a
 * ratings panel or a paged list of the provider's active stays. PagedLoader drives the stays:
 * loadPlaces starts it, fetchPlaces asks for one page and files its rows in m_rows, and the landed
 * handler reads them back into m_places. The loader's signals store state and call redrawTab,
 * which discards the tab's view and builds it again from that state. fetchPlaces and openPlace can
 * outlast the screen, so they test a QPointer to it after waiting, before touching members.
 */
#include "app/screens/provider/provider_profile_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/provider/provider_ratings_panel.h"
#include "app/screens/user/business_catalogue_button.h"
#include "app/screens/user/dm_public_profile_screen.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/profile_social_summary.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/stay_photo.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kProviderPageWidth = 760;
constexpr int kProviderPageMargin = 20;
// Half the avatar's side: 44 gives an 88 by 88 pixel square, and a border radius of 44 on it makes
// a full circle. The person icon is drawn at this size too, so it fills half the circle's width.
constexpr int kProviderAvatarRadius = 44;
constexpr int kProviderPlacePhoto = 88;

// Gives an empty string for a key that is missing, null or not a string, so callers need only test
// for empty. An id sent as the number 7, for example, reads as no id.
QString providerText(const QJsonObject &profile, const char *key)
{
    const QJsonValue value = profile.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The avatar of the header: the cached photo cut to its circle (a tap opens it), or a person
// icon in the circle without one.
class ProviderAvatar : public QWidget {
public:
    ProviderAvatar(const QString &photoUrl, std::function<void()> onOpen)
        : m_hasPhoto(!photoUrl.isEmpty()), m_onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("providerAvatar"));
        setFixedSize(2 * kProviderAvatarRadius, 2 * kProviderAvatarRadius);
        if (m_hasPhoto) {
            auto *photo = new CachedProfilePhoto(photoUrl, CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this);
            photo->setObjectName(QStringLiteral("providerPhoto"));
            photo->setCircular(true);
            photo->setGeometry(rect());
            // The cursor, focus and accessible name are set only with a photo; without one the
            // avatar takes no keyboard focus and offers nothing to open.
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::StrongFocus);
            setAccessibleName(QStringLiteral("Profile photo"));
            return;
        }
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("personIcon"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setGeometry(rect());
        // The icon's background is the circle itself, so its radius must stay half of the label's
        // side, which rect() takes from the fixed size above.
        ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
            icon->setPixmap(AppFonts::icon(QStringLiteral("person"), QColor::fromRgba(theme.scheme.onPrimaryContainer),
                                           kProviderAvatarRadius)
                                .pixmap(kProviderAvatarRadius, kProviderAvatarRadius));
            icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                                    .arg(ThemeStyle::css(theme.scheme.primaryContainer))
                                    .arg(kProviderAvatarRadius));
        });
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the avatar, so a press that is dragged off it and let go
        // opens nothing.
        if (m_hasPhoto && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onOpen();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Other keys go to the base class, which ignores them and so lets the parent widgets see
        // them.
        if (m_hasPhoto && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space))
            m_onOpen();
        else
            QWidget::keyPressEvent(event);
    }

private:
    // Gates both event handlers, since the callback is stored whether or not there is a photo.
    bool m_hasPhoto;
    std::function<void()> m_onOpen;
};

// One place: a tap target (mouse or keyboard) that stops reacting while it is disabled.
class ProviderPlaceCard : public QFrame {
public:
    explicit ProviderPlaceCard(std::function<void()> onOpen) : m_onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("providerPlaceCard"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The style names the card by its object name because QLabel is a QFrame too: a plain
        // QFrame rule would draw the border around each label inside the card. Changing the object
        // name means changing both selectors here.
        ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
            setStyleSheet(QStringLiteral("QFrame#providerPlaceCard { background: %1; border: 1px solid %2; border-radius: 18px; }"
                                         "QFrame#providerPlaceCard:focus { border: 2px solid %3; }")
                              .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(CampusPalette::fromTheme(theme).border()),
                                   ThemeStyle::css(theme.scheme.primary)));
        });
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onOpen();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isEnabled() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space))
            m_onOpen();
        else
            QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_onOpen;
};

// Builds one icon and text pill and appends its text label to the caller's list, in the order of
// the calls, which is the order shownChips reports. The chip is returned without a parent and gets
// one when the caller puts it in a layout.
QWidget *providerChip(const QString &glyph, const QString &text, QList<QLabel *> &labels)
{
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("providerChip"));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    auto *icon = new QLabel;
    icon->setFixedSize(18, 18);
    row->addWidget(icon);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("providerChipText"));
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textStyle", "body");
    row->addWidget(label);
    labels.append(label);
    ThemeFollower::follow(chip, [chip, icon, glyph](const MaterialTheme &theme) {
        chip->setStyleSheet(QStringLiteral("QFrame#providerChip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                .arg(ThemeStyle::css(theme.scheme.surfaceContainerLow),
                                     ThemeStyle::css(CampusPalette::fromTheme(theme).border())));
        icon->setPixmap(AppFonts::icon(glyph, QColor::fromRgba(theme.scheme.primary), 18).pixmap(18, 18));
    });
    return chip;
}

} // namespace

// Takes the first of businessName and displayName that is not empty, then falls back to username.
// An empty businessName with displayName "Sunny Rooms" gives "Sunny Rooms"; with none of the three
// the result is empty.
QString ProviderProfileScreen::displayName(const QJsonObject &profile)
{
    for (const char *key : {"businessName", "displayName"}) {
        const QString value = providerText(profile, key);
        if (!value.isEmpty())
            return value;
    }
    return providerText(profile, "username");
}

// The provider chip must stay first, because buildHeader picks the house icon by index 0 and gives
// the later chips the school icon. A student with a university gets three chips, and a missing or
// null university adds none.
QStringList ProviderProfileScreen::chipTexts(const QJsonObject &profile)
{
    QStringList chips{QStringLiteral("Accommodation provider")};
    if (DmPublicProfileScreen::flagSet(profile.value(QStringLiteral("isStudent"))))
        chips.append(QStringLiteral("Student"));
    const QJsonValue university = profile.value(QStringLiteral("university"));
    if (university.isString())
        chips.append(university.toString());
    return chips;
}

// Connects the loader before building the view, but asks for no places: selectTab starts the first
// load when the Places tab is opened.
ProviderProfileScreen::ProviderProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_profile(std::move(profile)),
      m_loader(new PagedLoader([this](QString cursor) { return fetchPlaces(std::move(cursor)); }, this))
{
    setObjectName(QStringLiteral("providerProfileScreen"));
    // The tab check matters in these handlers: redrawing on the Reviews tab would replace the
    // ratings panel with a new one, which loads again, just because places are being fetched.
    connect(m_loader, &PagedLoader::started, this, [this] {
        m_error.reset();
        if (m_tab == kPlacesTab)
            redrawTab();
    });
    connect(m_loader, &PagedLoader::landed, this, [this](bool first) {
        // The first page of a load sets the count back to 1, and each further page adds one.
        m_page = first ? 1 : m_page + 1;
        // A place seen before keeps its position and takes the new copy.
        QList<StayListing> places;
        // Maps a listing id to its index in the list being built, so that a place served on two
        // pages shows once. With pages A, B and then a newer B, C, the result is A, the newer B,
        // C.
        QHash<QString, qsizetype> at;
        for (const StayListing &listing : m_rows.read(m_loader->items())) {
            const auto found = at.constFind(listing.id);
            if (found != at.cend()) {
                places[*found] = listing;
                continue;
            }
            // The index is taken before the append, while size() is still the position the new
            // entry will get.
            at.insert(listing.id, places.size());
            places.append(listing);
        }
        m_places = std::move(places);
    });
    // Only the error is stored. m_places is left alone, so places from earlier pages stay visible
    // above the message when a further page fails.
    connect(m_loader, &PagedLoader::failed, this, [this] { m_error = chatFailureDetails(m_loader->failure()); });
    // The landed and failed handlers do not redraw, so the view of a finished load, with its new
    // places or its error, depends on this redraw.
    connect(m_loader, &PagedLoader::runningChanged, this, [this] {
        if (m_tab == kPlacesTab)
            redrawTab();
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // CentredColumn::scrolling fills this pointer in. The page's widgets go into this column,
    // while the scroll area it returns goes into the scaffold.
    QVBoxLayout *column = nullptr;
    const QMargins margins(kProviderPageMargin, kProviderPageMargin, kProviderPageMargin, kProviderPageMargin);
    QScrollArea *body = CentredColumn::scrolling(kProviderPageWidth, &column, nullptr, margins);
    body->setObjectName(QStringLiteral("providerProfileBody"));
    auto *scaffold = new AppScaffold(body);
    auto *bar = new AppBar(QStringLiteral("Lister profile"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    column->setSpacing(16);
    column->addWidget(buildHeader());

    m_tabs = new SegmentedControl;
    m_tabs->setObjectName(QStringLiteral("providerTabs"));
    // The segment keys are the tab numbers as text, which the handler below turns back into a
    // number for selectTab.
    m_tabs->setSegments({{QString::number(kReviewsTab), QStringLiteral("Reviews"), QStringLiteral("star")},
                         {QString::number(kPlacesTab), QStringLiteral("Places"), QStringLiteral("home")}});
    // Selected before the signal is connected, so selectTab cannot run while m_tabLayout is still
    // to be created.
    m_tabs->setSelected(QString::number(kReviewsTab));
    connect(m_tabs, &SegmentedControl::selectionChanged, this, [this](const QString &key) { selectTab(key.toInt()); });
    column->addWidget(m_tabs, 0, Qt::AlignHCenter);

    // Holds one widget at a time, m_tabContent, which redrawTab swaps. A layout of its own keeps
    // the tab's place between the tab buttons and the final stretch.
    m_tabLayout = new QVBoxLayout;
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_tabLayout);
    column->addStretch(1);
    redrawTab();
}

ProviderProfileScreen::~ProviderProfileScreen() = default;

// Empty when the record has no usable id; fetchPlaces tests for that before it asks for stays.
QString ProviderProfileScreen::providerId() const { return providerText(m_profile, "id"); }

// Reads the labels themselves rather than working the texts out again, so the answer is what the
// header really holds.
QStringList ProviderProfileScreen::shownChips() const
{
    QStringList out;
    for (QLabel *label : m_chipLabels)
        out.append(label->text());
    return out;
}

// Meant to run once, from the constructor: it sets the header's member pointers and appends to
// m_chipLabels, so a second call would list the chips twice.
QWidget *ProviderProfileScreen::buildHeader()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("providerHeader"));
    ThemeFollower::follow(card, [card](const MaterialTheme &theme) {
        card->setStyleSheet(QStringLiteral("QFrame#providerHeader { background: %1; border: 1px solid %2; border-radius: 24px; }")
                                .arg(ThemeStyle::css(theme.scheme.surface),
                                     ThemeStyle::css(CampusPalette::fromTheme(theme).border())));
    });
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);

    m_avatar = new ProviderAvatar(providerText(m_profile, "photoUrl"), [this] { openPhoto(); });
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);

    m_name = new QLabel(displayName(m_profile));
    m_name->setObjectName(QStringLiteral("providerName"));
    // The name comes from the profile, so plain text keeps a name such as "<b>Rooms</b>" as typed
    // instead of reading it as markup. The username below is treated the same way.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setWordWrap(true);
    m_name->setProperty("textStyle", "title");
    column->addWidget(m_name);
    m_username = new QLabel(QStringLiteral("@") + providerText(m_profile, "username"));
    m_username->setObjectName(QStringLiteral("providerUsername"));
    m_username->setTextFormat(Qt::PlainText);
    m_username->setAlignment(Qt::AlignCenter);
    m_username->setProperty("textStyle", "muted");
    column->addWidget(m_username);

    column->addWidget(new ProfileSocialSummary(m_api, providerId(), true));

    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("providerChips"));
    auto *flow = new FlowLayout(8, 8, true, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    const QStringList texts = chipTexts(m_profile);
    for (qsizetype i = 0; i < texts.size(); ++i)
        flow->addWidget(providerChip(i == 0 ? QStringLiteral("home") : QStringLiteral("school"), texts[i], m_chipLabels));
    column->addWidget(chips);

    auto *catalogue = new BusinessCatalogueButton(m_api, m_profile, QStringLiteral("View catalogue"));
    m_catalogue = catalogue;
    column->addWidget(catalogue);

    m_posts = new QPushButton(QStringLiteral("View posts"));
    m_posts->setObjectName(QStringLiteral("viewPosts"));
    m_posts->setProperty("variant", "text");
    ThemeFollower::follow(m_posts, [button = m_posts](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(QStringLiteral("grid_view"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(m_posts, &QPushButton::clicked, this, &ProviderProfileScreen::openPosts);
    column->addWidget(m_posts, 0, Qt::AlignHCenter);
    return card;
}

// Ignores numbers other than the two tabs. Choosing the current tab again still redraws it, which
// on Reviews means a new panel.
void ProviderProfileScreen::selectTab(int tab)
{
    if (tab != kReviewsTab && tab != kPlacesTab)
        return;
    m_tab = tab;
    // Keeps the control in step when the call comes from code instead of a click. The comparison
    // also stops a nested call from going round again if setSelected reports the change.
    if (m_tabs->selected() != QString::number(tab))
        m_tabs->setSelected(QString::number(tab));
    redrawTab();
    // Loads on the first visit to Places. If that load failed, nothing has landed, so coming back
    // to the tab tries again; once a page has landed, coming back just shows the stored places.
    if (tab == kPlacesTab && !placesLoaded() && !loadingPlaces())
        startDetached(loadPlaces());
}

// Replaces the whole view of the current tab from the stored state, so that state must be up to
// date before the call. It starts no load of places itself.
void ProviderProfileScreen::redrawTab()
{
    if (m_tabContent) {
        // Redraws run from the tab's own buttons' clicks: the old view goes once they return.
        m_tabLayout->removeWidget(m_tabContent);
        // The old view stays a child of the screen until it is deleted, so without hiding it would
        // still be painted under the new one.
        m_tabContent->hide();
        m_tabContent->deleteLater();
    }
    m_tabContent = new QWidget(this);
    m_tabContent->setObjectName(m_tab == kReviewsTab ? QStringLiteral("reviewsTab") : QStringLiteral("placesTab"));
    // These point into the view being discarded. They are cleared before building so that the
    // accessors, and openPlace's loops over m_cards, never reach a widget that is about to be
    // deleted.
    m_ratings = nullptr;
    m_heading = nullptr;
    m_cards.clear();
    m_status = nullptr;
    m_more = nullptr;
    auto *column = new QVBoxLayout(m_tabContent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    if (m_tab == kReviewsTab) {
        // A new panel each time the tab shows: it loads afresh.
        m_ratings = new ProviderRatingsPanel(m_api, providerId(), false, QStringLiteral("lister"));
        column->addWidget(m_ratings);
        m_tabLayout->addWidget(m_tabContent);
        return;
    }

    m_heading = new QLabel(QStringLiteral("Places by ") + displayName(m_profile));
    m_heading->setObjectName(QStringLiteral("placesHeading"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    m_heading->setProperty("textStyle", "title");
    column->addWidget(m_heading);
    for (const StayListing &place : m_places) {
        QWidget *card = buildPlaceCard(place);
        // A redraw can happen while a place is being opened; its new cards must start disabled
        // like those they replace. openPlace enables whatever cards stand there when it ends.
        card->setEnabled(!m_opening);
        m_cards.append(card);
        column->addWidget(card);
    }
    m_status = new ScreenBase;
    m_status->setObjectName(QStringLiteral("placesStatus"));
    m_status->setSkeleton(SkeletonLayout::profile, 2);
    // The order decides what is shown: a running load comes before an error, and an error before
    // the empty text, so "no places" appears only after a page has landed with nothing to list.
    if (loadingPlaces()) {
        m_status->showLoading();
    } else if (m_error) {
        m_status->setFailureForm(FailureView::Form::plain);
        FailureView *failure = m_status->failureView();
        failure->setObjectName(QStringLiteral("placesFailure"));
        failure->messageLabel()->setObjectName(QStringLiteral("placesError"));
        failure->messageLabel()->setProperty("textStyle", "error");
        failure->retryButton()->setObjectName(QStringLiteral("retryPlaces"));
        failure->retryButton()->setProperty("variant", "outlined");
        // The page that failed: the next one while places are shown, else the first.
        m_status->setLoader([this] { return loadPlaces(!m_places.isEmpty() && hasMore()); });
        m_status->showFailure(*m_error);
    } else if (placesLoaded() && m_places.isEmpty()) {
        m_status->setEmptyText(kNoPlacesText);
        QLabel *empty = m_status->emptyView();
        empty->setObjectName(QStringLiteral("noPlaces"));
        empty->setProperty("textStyle", "muted");
        empty->setWordWrap(false);
        m_status->showEmpty();
    } else {
        // Either places are listed above or nothing has been asked for yet. Hidden, the status
        // takes no room in the column.
        m_status->showContent(new QWidget);
        m_status->hide();
    }
    column->addWidget(m_status);
    // The button is left out while a load runs, so a second click cannot ask for the next page
    // again.
    if (hasMore() && !loadingPlaces()) {
        m_more = new QPushButton(QStringLiteral("More places"));
        m_more->setObjectName(QStringLiteral("morePlaces"));
        m_more->setProperty("variant", "outlined");
        connect(m_more, &QPushButton::clicked, this, [this] { startDetached(loadPlaces(true)); });
        column->addWidget(m_more, 0, Qt::AlignHCenter);
    }
    m_tabLayout->addWidget(m_tabContent);
}

QWidget *ProviderProfileScreen::buildPlaceCard(const StayListing &place)
{
    // The callback keeps its own copy of the place, since m_places may be replaced by a later page
    // while this card is still on screen.
    auto *card = new ProviderPlaceCard([this, place] { startDetached(openPlace(place)); });
    card->setAccessibleName(place.title);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);

    auto *photo = new StayPhoto;
    photo->setObjectName(QStringLiteral("placePhoto"));
    photo->setFixedSize(kProviderPlacePhoto, kProviderPlacePhoto);
    photo->setCornerRadius(12);
    // value(0) gives an empty entry when the place has no images, where indexing would go out of
    // bounds.
    photo->setPhoto(place.images.value(0));
    row->addWidget(photo, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new ElidedLabel(place.title, 2);
    title->setObjectName(QStringLiteral("placeTitle"));
    QFont strong = title->font();
    strong.setWeight(QFont::DemiBold);
    strong.setPixelSize(15);
    title->setFont(strong);
    texts->addWidget(title);

    auto *cityRow = new QHBoxLayout;
    cityRow->setSpacing(4);
    auto *pin = new QLabel;
    pin->setFixedSize(16, 16);
    cityRow->addWidget(pin);
    auto *city = new ElidedLabel(place.city, 1);
    city->setObjectName(QStringLiteral("placeCity"));
    cityRow->addWidget(city, 1);
    texts->addLayout(cityRow);

    auto *price = new QLabel(place.priceLabel());
    price->setObjectName(QStringLiteral("placePrice"));
    price->setTextFormat(Qt::PlainText);
    texts->addWidget(price);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    auto *chevron = new QLabel;
    chevron->setFixedSize(24, 24);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // The captured labels are children of the card being followed, so they live as long as it
    // does.
    ThemeFollower::follow(card, [pin, city, price, chevron](const MaterialTheme &theme) {
        const QRgb muted = CampusPalette::fromTheme(theme).muted();
        pin->setPixmap(AppFonts::icon(QStringLiteral("place"), QColor::fromRgba(muted), 16).pixmap(16, 16));
        city->setTextColor(muted);
        price->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 700; font-size: 14px; }")
                                 .arg(ThemeStyle::css(theme.scheme.primary)));
        chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(muted), 24).pixmap(24, 24));
    });
    return card;
}

bool ProviderProfileScreen::loadingPlaces() const
{
    return m_loader->isRunning();
}

bool ProviderProfileScreen::placesLoaded() const
{
    return m_loader->hasLanded();
}

bool ProviderProfileScreen::hasMore() const
{
    return m_loader->hasMore();
}

// Null unless the empty text is what shows. On the Reviews tab m_status is null, so this and the
// three accessors below return null there as well.
QLabel *ProviderProfileScreen::emptyLabel() const
{
    return m_status && m_status->state() == ScreenBase::State::empty ? m_status->emptyView() : nullptr;
}

QWidget *ProviderProfileScreen::placesSkeleton() const
{
    return m_status && m_status->state() == ScreenBase::State::loading ? m_status->skeleton() : nullptr;
}

QLabel *ProviderProfileScreen::errorLabel() const
{
    return m_status && m_status->state() == ScreenBase::State::failure ? m_status->failureView()->messageLabel() : nullptr;
}

// Available only while a failure shows, so a caller gets a button only when there is a failed page
// to ask for again.
QPushButton *ProviderProfileScreen::retryButton() const
{
    return m_status && m_status->state() == ScreenBase::State::failure ? m_status->failureView()->retryButton() : nullptr;
}

// Goes on after the last page when next is set, otherwise starts again from the first. It returns
// no result: success and failure arrive through the loader's signals.
QCoro::Task<> ProviderProfileScreen::loadPlaces(bool next)
{
    auto pending = next ? m_loader->next() : m_loader->reload();
    co_await std::move(pending);
}

// Serves the loader one page. An empty cursor asks for page 1; if the reply has more, the cursor
// returned is "2", which comes back here as page 2 and leads to "3".
QCoro::Task<LoadedPage> ProviderProfileScreen::fetchPlaces(QString cursor)
{
    QPointer self(this);
    // The cursor of a next page is its number.
    const int wanted = cursor.isEmpty() ? 1 : cursor.toInt();
    // The api and the id are copied out of the members because the screen may be gone when the
    // reply arrives; the shared pointer keeps the api alive until then.
    auto api = m_api;
    const QString provider = providerId();
    // A record without an id has no places: asking with an empty provider would list everyone's.
    StayPage reply;
    if (!provider.isEmpty())
        reply = co_await api->providerStays(provider, wanted);
    // Keeps only this provider's active stays, so a page can hold fewer rows than the server sent,
    // or none. Paging therefore follows the reply's hasMore and not the number of rows kept.
    QList<StayListing> places;
    for (const StayListing &listing : reply.listings)
        if (listing.ownerId == provider && listing.status == QLatin1String("active"))
            places.append(listing);
    LoadedPage page;
    if (reply.hasMore)
        page.nextCursor = QString::number(wanted + 1);
    // m_rows belongs to the screen, so the rows are filed only if it still exists; otherwise the
    // page goes back without items.
    if (self)
        page.items = m_rows.file(std::move(places));
    co_return page;
}

// Reads the user's profile and the institutions, then shows the stay's page and waits for it.
// m_opening spans the whole run, so a second tap, on this card or another, does nothing until it
// ends.
QCoro::Task<> ProviderProfileScreen::openPlace(StayListing listing)
{
    if (m_opening)
        co_return;
    QPointer self(this);
    m_opening = true;
    for (QWidget *card : m_cards)
        card->setEnabled(false);
    auto api = m_api;
    std::optional<StayProfile> profile;
    QList<CampusInstitution> institutions;
    // The exception is kept and handled after the try block because C++ does not allow co_await
    // inside a catch handler, and showing the error has to be awaited.
    std::exception_ptr failure;
    try {
        auto reading = api->api().profile();
        profile = co_await std::move(reading);
        institutions = co_await CampusInstitution::load();
    } catch (...) {
        failure = std::current_exception();
    }
    // The screen may have been closed during the reads. Nothing below may touch a member, or use
    // it as a parent, before this test.
    if (!self)
        co_return;
    if (failure) {
        co_await showAppError(this, chatFailureDetails(failure));
    } else if (QPointer<Navigator> navigator = Navigator::of(this)) {
        // Dereferencing the profile is sound only on this branch: no failure means that both reads
        // finished and the optional was filled.
        auto *page = new StayDetailPage(api->sharedApi(), std::move(listing), std::move(*profile), std::move(institutions), false);
        auto pushing = navigator->push(page, QStringLiteral("StayDetailPage"));
        co_await std::move(pushing);
    }
    // Tested again, because the error or the pushed page may have been open for a long time and
    // the screen may have gone meanwhile.
    if (!self)
        co_return;
    // Reached after success, after an error and when no navigator was found, so the cards do not
    // stay disabled. The flag is cleared first, so that any later redraw builds enabled cards.
    m_opening = false;
    for (QWidget *card : m_cards)
        card->setEnabled(true);
}

// Tests the address again, although the avatar opens nothing without a photo, so that a direct
// call is harmless too.
void ProviderProfileScreen::openPhoto()
{
    const QString url = providerText(m_profile, "photoUrl");
    if (url.isEmpty())
        return;
    // The small coroutine drops the page's result, turning a Task<QVariant> into the plain Task<>.
    // It takes the task as a parameter because parameters live in the coroutine's own frame, while
    // captures would die with the temporary lambda at the end of this statement.
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
            navigator->push(new ProfilePhotoScreen(url), QStringLiteral("ProfilePhotoScreen"))));
}

void ProviderProfileScreen::openPosts()
{
    // Works as in openPhoto: the push runs detached and its result is dropped. Without a navigator
    // above this widget nothing is created or opened.
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(navigator->push(
            new UserReelsScreen(m_api, providerId(), providerText(m_profile, "username")), QStringLiteral("UserReelsScreen"))));
}

} // namespace nestova
