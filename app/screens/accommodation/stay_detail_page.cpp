/*
 * Shows one accommodation listing in full and lets a student save it, apply for it or contact the
 * lister, while its owner can edit, delete or change its status. The page keeps the listing and a
 * few flags as its state, and redraw() rebuilds the app bar, body and bottom bar from them, so a
 * change shows up once a redraw follows it. Saving, status changes, deletion, applying and
 * contacting run through one shared BusyAction, whose running signal triggers that redraw. Server
 * calls are coroutines that may outlive the page, so they check a QPointer to it after waiting
 * before they touch members.
 */
#include "app/screens/accommodation/stay_detail_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/accommodation/stay_create_page.h"
#include "app/screens/accommodation/stay_status.h"
#include "app/screens/chat/open_listing_enquiry.h"
#include "app/screens/chat/share_listing_to_dm.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_sheet.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/page_text.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/stay_photo.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verification_badges.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kDetailMaxWidth = 760;
constexpr int kPhotoHeight = 280;

// Pairs the amenity keys stored on a listing with their display text. The list is a function-local
// static, built on the first call, so the returned reference stays valid for the rest of the
// program.
const QList<QPair<QString, QString>> &facilityTable()
{
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("wifi"), QStringLiteral("Wi-Fi")},
        {QStringLiteral("gas_cooking"), QStringLiteral("Gas cooking")},
        {QStringLiteral("electric_cooking"), QStringLiteral("Electric cooking")},
        {QStringLiteral("solar_backup"), QStringLiteral("Solar backup")},
        {QStringLiteral("chairs_desks"), QStringLiteral("Chairs and desks")},
        {QStringLiteral("cupboards"), QStringLiteral("Cupboards")},
        {QStringLiteral("borehole_water"), QStringLiteral("Borehole water")},
    };
    return table;
}

QLabel *heading(const QString &text)
{
    return plainText(text, QStringLiteral("detailHeading"), "subtitle");
}


} // namespace

// The arguments are moved into members first, so the body has to read m_listing rather than the
// moved-from parameter. alreadyApplied seeds two flags: m_openedApplied keeps the value the page
// was opened with, while m_alreadyApplied can change later through checkApplication() or apply().
StayDetailPage::StayDetailPage(std::shared_ptr<AccommodationApi> api, StayListing listing, StayProfile profile,
                               QList<CampusInstitution> institutions, bool alreadyApplied, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_listing(std::move(listing)), m_profile(std::move(profile)),
      m_institutions(std::move(institutions)), m_openedApplied(alreadyApplied), m_alreadyApplied(alreadyApplied),
      m_busy(new BusyAction(this))
{
    setObjectName(QStringLiteral("stayDetailPage"));
    // Created before the first redraw, because buildBody() places this same widget in each new
    // body instead of making another.
    m_badges = new VerificationBadges(m_api, m_listing.ownerId, m_listing.id);
    // Save and status changes update m_listing without calling redraw() themselves. They rely on
    // this connection to repaint the page when the busy state changes, so removing it would leave
    // old data and wrongly enabled buttons on screen.
    connect(m_busy, &BusyAction::runningChanged, this, [this] { redraw(); });
    // Draws the listing that was passed in straight away, so there is content to look at while
    // reload() waits for the server's copy.
    redraw();
    startDetached(reload());
}

StayDetailPage::~StayDetailPage() = default;

bool StayDetailPage::isBusy() const { return m_busy->isRunning(); }

// Wraps the page's own API object in a new SocialApi on each call. The result is shared, so a
// coroutine or a sheet callback that holds it can go on using it after the page has gone.
std::shared_ptr<SocialApi> StayDetailPage::social() const { return std::make_shared<SocialApi>(m_api); }

// ---- Labels ----

QString StayDetailPage::roomTypeLabel(const QString &propertyType)
{
    if (propertyType.startsWith(QLatin1String("room_"))) {
        bool ok = false;
        const int n = propertyType.mid(5).toInt(&ok);
        // Comparing the suffix with the number printed back rejects spellings that toInt accepts
        // but that are not the plain form. With room_03, toInt gives 3, but "03" differs from "3",
        // so the key is returned untouched.
        if (ok && n >= 1 && n <= 10 && propertyType.mid(5) == QString::number(n))
            return n == 1 ? QStringLiteral("Room for 1 student") : QStringLiteral("Room for %1 students").arg(n);
    }
    return propertyType;
}

QString StayDetailPage::vacancyGenderLabel(const std::optional<QString> &gender)
{
    // An empty optional compares unequal to each of these strings, so a missing value falls
    // through to "Not specified" without a separate check.
    if (gender == QLatin1String("male"))
        return QStringLiteral("Boys only");
    if (gender == QLatin1String("female"))
        return QStringLiteral("Girls only");
    if (gender == QLatin1String("either"))
        return QStringLiteral("Either boys or girls");
    return QStringLiteral("Not specified");
}

QString StayDetailPage::studentPreferenceLabel(const QStringList &genders)
{
    // Two entries count as mixed without looking at their values. The size tests come first
    // because first() below must not be called on an empty list.
    if (genders.size() == 2)
        return QStringLiteral("Mixed");
    if (genders.isEmpty())
        return QStringLiteral("Student preference not specified");
    if (genders.first() == QLatin1String("male"))
        return QStringLiteral("Boys only");
    if (genders.first() == QLatin1String("female"))
        return QStringLiteral("Girls only");
    return QStringLiteral("Student preference not specified");
}

// Looks each key up in the table and keeps the listing's own order. Keys that the table lacks are
// dropped: wifi, pool, cupboards gives "Wi-Fi" and "Cupboards".
QStringList StayDetailPage::facilityLabels(const QStringList &amenities)
{
    QStringList labels;
    for (const QString &key : amenities)
        for (const auto &[tableKey, label] : facilityTable())
            if (tableKey == key)
                labels << label;
    return labels;
}

// Builds an icon with a line of text beside it. The text label's object name matters: factTexts()
// and facilityTexts() find their labels by it, so renaming it here would make both return nothing
// from the badges.
QWidget *StayDetailPage::detailBadge(const QString &icon, const QString &text)
{
    auto *badge = new QWidget;
    badge->setObjectName(QStringLiteral("detailBadge"));
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *glyph = new QLabel;
    glyph->setFixedSize(17, 17);
    row->addWidget(glyph);
    auto *label = plainText(text, "caption");
    label->setWordWrap(false);
    label->setObjectName(QStringLiteral("detailBadgeText"));
    row->addWidget(label);
    // The colour is baked into the pixmap, so the icon has to be drawn again for a new theme
    // rather than just repainted.
    ThemeFollower::follow(glyph, [glyph, icon](const MaterialTheme &theme) {
        glyph->setPixmap(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onSurfaceVariant), 17).pixmap(17, 17));
    });
    return badge;
}

// ---- What is shown ----

QStringList StayDetailPage::factTexts() const
{
    QStringList texts;
    if (!m_scroll)
        return texts;
    // A label's parent is its badge, and the badge's parent is the container it was laid out in.
    // Checking two levels up therefore leaves out the badges that sit in the facilities row.
    for (QLabel *label : m_scroll->findChildren<QLabel *>(QStringLiteral("detailBadgeText")))
        if (!label->parentWidget()->parentWidget() ||
            label->parentWidget()->parentWidget()->objectName() != QLatin1String("facilities"))
            texts << label->text();
    return texts;
}

QStringList StayDetailPage::facilityTexts() const
{
    QStringList texts;
    if (!m_scroll)
        return texts;
    // The placeholder and the facilities row are alternatives in buildBody(), so finding the
    // placeholder settles the answer and its text is returned as the one entry.
    if (auto *none = m_scroll->findChild<QLabel *>(QStringLiteral("noFacilities")))
        return {none->text()};
    if (auto *row = m_scroll->findChild<QWidget *>(QStringLiteral("facilities")))
        for (QLabel *label : row->findChildren<QLabel *>(QStringLiteral("detailBadgeText")))
            texts << label->text();
    return texts;
}

QString StayDetailPage::feeText() const
{
    auto *label = m_scroll ? m_scroll->findChild<QLabel *>(QStringLiteral("feeLine")) : nullptr;
    return label ? label->text() : QString();
}

// Returns the "2 / 5" style counter. The chip is created just when the listing has photos, so
// without any the result is an empty string.
QString StayDetailPage::photoChipText() const
{
    auto *label = m_scroll ? m_scroll->findChild<QLabel *>(QStringLiteral("photoChip")) : nullptr;
    return label ? label->text() : QString();
}

// An active listing has no status chip, so an empty string here means active, or that no body has
// been built yet.
QString StayDetailPage::statusChipText() const
{
    auto *label = m_scroll ? m_scroll->findChild<QLabel *>(QStringLiteral("statusChip")) : nullptr;
    return label ? label->text() : QString();
}

QString StayDetailPage::addressText() const
{
    auto *label = m_scroll ? m_scroll->findChild<QLabel *>(QStringLiteral("addressLine")) : nullptr;
    return label ? label->text() : QString();
}

// ---- Drawing ----

void StayDetailPage::redraw()
{
    // Has to be read before buildBody(), which points m_scroll at a new scroll area and so loses
    // the old position.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    buildAppBar();
    // Detaching the badges takes them out of the old body, which would otherwise destroy them as
    // its children when it is deleted below.
    if (m_badges)
        m_badges->setParent(nullptr); // kept across redraws: it asks the server once
    QWidget *body = buildBody();
    QWidget *old = this->body();
    setBody(body);
    // Deletion is deferred because a redraw can start inside a click handler of a button in the
    // old tree, for example when Contact provider starts the busy action. Deleting at once would
    // destroy the button while its signal is still being delivered.
    if (old)
        old->deleteLater();
    QWidget *oldBar = bottomNavigationBar();
    setBottomNavigationBar(buildBottomBar());
    if (oldBar)
        oldBar->deleteLater();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Builds a new bar from the current listing, profile and busy state, then swaps it in. The member
// pointers to its buttons are cleared before each conditional section, so they are null when a
// button does not apply to this viewer.
void StayDetailPage::buildAppBar()
{
    auto *bar = new AppBar(QStringLiteral("About this place"));
    bar->setCenterTitle(true);
    const bool busy = isBusy();
    bar->addAction(QStringLiteral("send"), QStringLiteral("Share listing"), [this] {
        startDetached(shareListingToDM(this, social(), QStringLiteral("stay"), m_listing.id));
    });
    m_saveButton = nullptr;
    if (m_profile.isStudent) {
        const bool saved = m_listing.saved;
        m_saveButton = bar->addAction(saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"),
                                      saved ? QStringLiteral("Remove saved place") : QStringLiteral("Save place"),
                                      [this] { startDetached(save()); });
        m_saveButton->setObjectName(QStringLiteral("saveToggle"));
        // Saving and removing are both blocked while another action runs and whenever the listing
        // is not active.
        m_saveButton->setEnabled(!busy && m_listing.status == QLatin1String("active"));
        // The callback holds its own pointer to this button, because m_saveButton is reassigned at
        // the next redraw and would then refer to a different one.
        QPointer<QToolButton> button = m_saveButton;
        ThemeFollower::follow(m_saveButton, [button, saved](const MaterialTheme &theme) {
            const QColor colour = saved ? QColor::fromRgba(theme.scheme.error) : QColor::fromRgba(theme.scheme.onSurface);
            button->setIcon(AppFonts::icon(saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"), colour, 28));
            button->setIconSize(QSize(28, 28));
        });
    }
    m_staleIcon = nullptr;
    if (m_listing.stale) {
        // The entry carries an empty handler: it serves as an indicator whose tooltip gives the
        // meaning, and a click does nothing.
        m_staleIcon = bar->addAction(QStringLiteral("update"), QStringLiteral("Availability not recently confirmed"), [] {});
        m_staleIcon->setObjectName(QStringLiteral("staleIcon"));
    }
    m_safety = nullptr;
    m_manageButton = nullptr;
    m_manageMenu = nullptr;
    // Reporting-style safety actions go to visitors and the management menu goes to the owner, so
    // one of m_safety and m_manageButton is null after each build.
    if (!isOwner()) {
        SafetyActions::Inputs inputs;
        inputs.api = social();
        inputs.targetType = QStringLiteral("stay");
        inputs.targetId = m_listing.id;
        inputs.ownerUserId = m_listing.ownerId;
        inputs.currentUserId = m_profile.id;
        m_safety = new SafetyActions(inputs);
        bar->addActionWidget(m_safety);
    } else {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("manageListing"));
        button->setToolTip(QStringLiteral("Manage listing"));
        button->setProperty("materialIcon", QStringLiteral("more_vert"));
        button->setProperty("variant", "icon");
        button->setPopupMode(QToolButton::InstantPopup);
        button->setEnabled(!busy);
        auto *menu = new QMenu(button);
        // The value given here is what manage() branches on, so the two have to match. It is
        // copied into the handler because the references passed to this helper end with the call.
        const auto add = [this, menu](const QString &text, const QString &value) {
            QAction *action = menu->addAction(text);
            action->setData(value);
            connect(action, &QAction::triggered, this, [this, value] { startDetached(manage(value)); });
            return action;
        };
        add(QStringLiteral("Delete listing"), QStringLiteral("delete"));
        add(QStringLiteral("Edit listing"), QStringLiteral("edit"));
        add(QStringLiteral("Applications"), QStringLiteral("applications"));
        // A status the listing already has is not offered again. An active listing, for example,
        // gets "Mark as rented" and "Unpublish listing" but not "Publish as available".
        if (m_listing.status != QLatin1String("active"))
            add(QStringLiteral("Publish as available"), QStringLiteral("active"));
        if (m_listing.status != QLatin1String("rented"))
            add(QStringLiteral("Mark as rented"), QStringLiteral("rented"));
        if (m_listing.status != QLatin1String("archived"))
            add(QStringLiteral("Unpublish listing"), QStringLiteral("archived"));
        button->setMenu(menu);
        m_manageButton = button;
        m_manageMenu = menu;
        bar->addActionWidget(button);
    }
    QWidget *old = appBar();
    setAppBar(bar);
    if (old)
        old->deleteLater();
}

// Builds the scrolling content from top to bottom and returns it without installing it; redraw()
// does that. The object names set along the way are what the text getters above search for.
QWidget *StayDetailPage::buildBody()
{
    QVBoxLayout *column = nullptr;
    m_scroll = CentredColumn::scrolling(kDetailMaxWidth, &column);
    m_scroll->setObjectName(QStringLiteral("stayDetailBody"));

    // Photos.
    auto *photos = new QWidget;
    photos->setObjectName(QStringLiteral("photoArea"));
    photos->setFixedHeight(kPhotoHeight);
    auto *photoLayout = new QGridLayout(photos);
    photoLayout->setContentsMargins(0, 0, 0, 0);
    m_pager = nullptr;
    if (m_listing.images.isEmpty()) {
        auto *placeholder = new StayPhoto;
        placeholder->setObjectName(QStringLiteral("photoPlaceholder"));
        placeholder->setTopCornerRadius(14);
        placeholder->setPhoto(QString());
        photoLayout->addWidget(placeholder, 0, 0);
    } else {
        auto *pager = new PhotoPager;
        const QStringList images = m_listing.images;
        for (int i = 0; i < images.size(); ++i) {
            auto *photo = new StayPhoto;
            photo->setTopCornerRadius(14);
            photo->setPhoto(images[i]);
            photo->setCursor(Qt::PointingHandCursor);
            pager->addPage(photo);
        }
        // The chosen photo survives redraws, but a reload may bring fewer photos. If index 4 was
        // showing and three remain, it becomes 2. This must stay in the non-empty branch, since
        // with no images the upper bound would be -1, below the lower bound, which std::clamp does
        // not allow.
        m_photoIndex = std::clamp(m_photoIndex, 0, int(images.size()) - 1);
        // Set before the signal is connected below, so restoring the position does not run the
        // handler that updates the index and the chip.
        pager->setCurrentIndex(m_photoIndex);
        photoLayout->addWidget(pager, 0, 0);
        auto *chip = new QLabel(QStringLiteral("%1 / %2").arg(m_photoIndex + 1).arg(images.size()));
        chip->setObjectName(QStringLiteral("photoChip"));
        chip->setProperty("role", "sheetChip");
        // The chip shares grid cell 0, 0 with the pager, which lays it over the photo in the
        // bottom right corner.
        photoLayout->addWidget(chip, 0, 0, Qt::AlignRight | Qt::AlignBottom);
        photoLayout->setContentsMargins(0, 0, 0, 0);
        chip->setContentsMargins(8, 4, 8, 4);
        ThemeFollower::follow(chip, [chip](const MaterialTheme &theme) {
            chip->setStyleSheet(QStringLiteral("QLabel#photoChip { background: %1; color: %2; border-radius: 10px; margin: 10px; }")
                                    .arg(QColor::fromRgba(theme.scheme.surface).name(), QColor::fromRgba(theme.scheme.onSurface).name()));
        });
        // The chip is the context object, so the connection ends when this body is destroyed and
        // the handler cannot write to a deleted label. The count can be fixed here because a
        // changed image list gets a new pager.
        connect(pager, &PhotoPager::currentChanged, chip, [this, chip, count = images.size()](int index) {
            m_photoIndex = index;
            chip->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
        });
        // A tap opens the photo viewer at that photo.
        connect(pager, &PhotoPager::pageTapped, this,
                [this](int index) { startDetached(PropertyPhotoScreen::open(this, m_listing.images, index)); });
        m_pager = pager;
    }
    column->addWidget(photos);

    // Owner's badge, title and status.
    if (m_badges)
        column->addWidget(m_badges);
    auto *titleRow = new QHBoxLayout;
    auto *title = plainText(m_listing.title, "headline");
    title->setObjectName(QStringLiteral("stayTitle"));
    titleRow->addWidget(title, 1);
    if (m_listing.status != QLatin1String("active")) {
        auto *chip = new QLabel(statusLabel(m_listing.status));
        chip->setObjectName(QStringLiteral("statusChip"));
        ThemeFollower::follow(chip, [chip](const MaterialTheme &theme) {
            chip->setStyleSheet(QStringLiteral("QLabel#statusChip { background: %1; color: %2; border-radius: 8px; padding: 4px 10px; }")
                                    .arg(QColor::fromRgba(theme.scheme.secondaryContainer).name(),
                                         QColor::fromRgba(theme.scheme.onSecondaryContainer).name()));
        });
        titleRow->addWidget(chip, 0, Qt::AlignVCenter);
    }
    column->addLayout(titleRow);
    auto *cityRow = new QHBoxLayout;
    auto *pin = new QLabel;
    pin->setFixedSize(19, 19);
    ThemeFollower::follow(pin, [pin](const MaterialTheme &theme) {
        pin->setPixmap(AppFonts::icon(QStringLiteral("location_on"), QColor::fromRgba(theme.scheme.primary), 19).pixmap(19, 19));
    });
    cityRow->addWidget(pin);
    cityRow->addWidget(plainText(m_listing.city), 1);
    column->addLayout(cityRow);

    // Facts.
    auto *facts = new QWidget;
    auto *factFlow = new FlowLayout(16, 8, false, facts);
    factFlow->addWidget(detailBadge(QStringLiteral("bed"), roomTypeLabel(m_listing.propertyType)));
    factFlow->addWidget(detailBadge(QStringLiteral("people"), m_listing.vacanciesLabel()));
    // The gender of the free room is a separate fact just when the listing accepts two genders;
    // otherwise the preference badge that follows already answers it.
    if (m_listing.studentGenders.size() == 2)
        factFlow->addWidget(detailBadge(QStringLiteral("person"),
                                        QStringLiteral("Available room: ") + vacancyGenderLabel(m_listing.vacancyGender)));
    factFlow->addWidget(detailBadge(QStringLiteral("wc"), studentPreferenceLabel(m_listing.studentGenders)));
    column->addWidget(facts);

    // Costs.
    column->addWidget(dividerLine());
    column->addWidget(heading(QStringLiteral("Costs")));
    column->addWidget(plainText(QStringLiteral("RENT PER HEAD"), "muted"));
    auto *price = plainText(m_listing.priceLabel(), "title");
    price->setObjectName(QStringLiteral("priceLine"));
    column->addWidget(price);
    auto *fee = plainText(stayPageFeeLine(m_listing), "body");
    fee->setObjectName(QStringLiteral("feeLine"));
    column->addWidget(fee);
    // Starts with the raw id, so that an institution absent from the list still yields some text
    // instead of an empty badge.
    QString institution = m_listing.institutionId;
    for (const CampusInstitution &candidate : m_institutions)
        if (candidate.id == m_listing.institutionId) {
            institution = candidate.name;
            break;
        }
    column->addWidget(detailBadge(QStringLiteral("school"), QStringLiteral("For ") + institution));
    column->addWidget(detailBadge(QStringLiteral("calendar_today"),
                                  m_listing.availableFrom ? QStringLiteral("Available from ") + *m_listing.availableFrom
                                                          : QStringLiteral("Available now")));

    // About.
    column->addWidget(dividerLine());
    // A description made up of blanks counts as missing. The divider is inside the branch too, so
    // leaving out the section does not leave two dividers in a row.
    if (!m_listing.description.trimmed().isEmpty()) {
        column->addWidget(heading(QStringLiteral("About the property")));
        auto *description = plainText(m_listing.description, "body");
        description->setObjectName(QStringLiteral("description"));
        column->addWidget(description);
        column->addWidget(dividerLine());
    }

    // Facilities.
    column->addWidget(heading(QStringLiteral("Facilities")));
    if (m_listing.amenities.isEmpty()) {
        auto *none = plainText(QStringLiteral("Facilities not specified"), "muted");
        none->setObjectName(QStringLiteral("noFacilities"));
        column->addWidget(none);
    } else {
        auto *facilities = new QWidget;
        facilities->setObjectName(QStringLiteral("facilities"));
        auto *flow = new FlowLayout(16, 8, false, facilities);
        for (const QString &label : facilityLabels(m_listing.amenities))
            flow->addWidget(detailBadge(QStringLiteral("check_circle"), label));
        column->addWidget(facilities);
    }

    // Location.
    column->addWidget(dividerLine());
    column->addWidget(heading(QStringLiteral("Location")));
    auto *address = plainText(m_listing.address + QStringLiteral(", ") + m_listing.city, "body");
    address->setObjectName(QStringLiteral("addressLine"));
    column->addWidget(address);
    m_location = nullptr;
    // Both coordinates must be present, since each optional is dereferenced on the next line.
    // Without them, the address text stands alone and m_location stays null.
    if (m_listing.latitude && m_listing.longitude) {
        m_location = new PropertyLocationActions(LatLng{*m_listing.latitude, *m_listing.longitude}, true, false);
        column->addWidget(m_location);
    }

    // Lister.
    column->addWidget(dividerLine());
    auto *lister = new QLabel;
    lister->setTextFormat(Qt::RichText);
    // The label is rich text for the bold name, so the name has to be escaped. A name such as "A
    // <b> C" would otherwise be read as markup instead of being shown as typed.
    lister->setText(QStringLiteral("Listed by <b>%1</b>").arg(m_listing.ownerName.toHtmlEscaped()));
    lister->setObjectName(QStringLiteral("listedBy"));
    column->addWidget(lister);
    m_listerButton = new QPushButton(QStringLiteral("View lister profile and ratings"));
    m_listerButton->setObjectName(QStringLiteral("listerProfile"));
    m_listerButton->setProperty("variant", "text");
    m_listerButton->setProperty("materialIcon", QStringLiteral("person"));
    // Captures this button's plain pointer instead of reading the member later, because the member
    // moves on to a new button at the next redraw.
    ThemeFollower::follow(m_listerButton, [button = m_listerButton.data()](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(QStringLiteral("person"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(m_listerButton, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
                navigator->push(new PublicUserProfileScreen(social(), m_listing.ownerId),
                                QStringLiteral("PublicUserProfileScreen"))));
    });
    column->addWidget(m_listerButton, 0, Qt::AlignLeft);
    return m_scroll;
}

// Gives the owner a single button and returns early; visitors get contact and apply, plus retry
// after a failed check. Button state is fixed at build time, so a change to the flags read here
// needs a redraw to take effect.
QWidget *StayDetailPage::buildBottomBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("stayDetailBottomBar"));
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(16, 16, 16, 16);
    const bool busy = isBusy();
    const bool active = m_listing.status == QLatin1String("active");
    m_viewApplications = nullptr;
    m_contactButton = nullptr;
    m_applyButton = nullptr;
    m_retryButton = nullptr;
    const auto iconFor = [](QPushButton *button, const QString &icon, bool filled) {
        ThemeFollower::follow(button, [button, icon, filled](const MaterialTheme &theme) {
            const QRgb colour = filled ? theme.scheme.onPrimary : theme.scheme.primary;
            button->setIcon(AppFonts::icon(icon, QColor::fromRgba(colour), 18));
        });
    };
    if (isOwner()) {
        m_viewApplications = new QPushButton(QStringLiteral("View applications"));
        m_viewApplications->setObjectName(QStringLiteral("viewApplications"));
        m_viewApplications->setProperty("variant", "filled");
        iconFor(m_viewApplications, QStringLiteral("assignment"), true);
        connect(m_viewApplications, &QPushButton::clicked, this, [this] { startDetached(openApplications()); });
        outer->addWidget(m_viewApplications);
        return bar;
    }
    auto *row = new QWidget;
    auto *flow = new FlowLayout(12, 8, true, row);
    m_contactButton = new QPushButton(busy ? QStringLiteral("Please wait…") : QStringLiteral("Contact provider"));
    m_contactButton->setObjectName(QStringLiteral("contactProvider"));
    m_contactButton->setProperty("variant", "outlined");
    // Tests m_openedApplied and not m_alreadyApplied, so an application sent or discovered during
    // this visit does not disable contact, whereas opening the page as already applied does.
    m_contactButton->setEnabled(!busy && active && !m_openedApplied);
    iconFor(m_contactButton, QStringLiteral("chat"), false);
    connect(m_contactButton, &QPushButton::clicked, this, [this] { startDetached(contact()); });
    flow->addWidget(m_contactButton);
    // The first matching case wins: a known application hides the checking text. A rented listing
    // with no application still reads "Apply for this place", but the button is disabled below.
    const QString applyText = m_alreadyApplied ? QStringLiteral("Already applied")
                              : m_checking     ? QStringLiteral("Checking application…")
                                               : QStringLiteral("Apply for this place");
    m_applyButton = new QPushButton(applyText);
    m_applyButton->setObjectName(QStringLiteral("applyForPlace"));
    m_applyButton->setProperty("variant", "filled");
    // A failed check also disables applying, because it is then unknown whether an application
    // exists. The retry button is the way out of that state.
    m_applyButton->setEnabled(!busy && active && !m_alreadyApplied && !m_checking && !m_checkFailed);
    iconFor(m_applyButton, QStringLiteral("assignment"), true);
    connect(m_applyButton, &QPushButton::clicked, this, [this] { startDetached(apply()); });
    flow->addWidget(m_applyButton);
    if (m_checkFailed) {
        m_retryButton = new QPushButton(QStringLiteral("Retry application check"));
        m_retryButton->setObjectName(QStringLiteral("retryApplicationCheck"));
        m_retryButton->setProperty("variant", "text");
        m_retryButton->setEnabled(!busy);
        iconFor(m_retryButton, QStringLiteral("refresh"), false);
        connect(m_retryButton, &QPushButton::clicked, this, [this] { startDetached(checkApplication()); });
        flow->addWidget(m_retryButton);
    }
    outer->addWidget(row);
    return bar;
}

// ---- Actions ----

QCoro::Task<> StayDetailPage::showFailure(std::exception_ptr failure)
{
    co_await showAppError(this, failureText<AccommodationException>(failure, kFailureText));
}

// Fetches the listing again and replaces the whole local copy. It runs at construction and after
// the applications and edit screens close. If the fetch fails, the previous listing stays on
// screen and an error is shown.
QCoro::Task<> StayDetailPage::reload()
{
    QPointer self(this);
    // Started separately, so the application check and the listing fetch overlap. Either may
    // finish first, and each redraws with what it has learned.
    startDetached(checkApplication());
    // The local copy keeps the API object alive during the wait, even if the page and its member
    // are destroyed in the meantime.
    auto api = m_api;
    std::exception_ptr failure;
    try {
        StayListing fresh = co_await api->detail(m_listing.id);
        if (!self)
            co_return;
        m_listing = std::move(fresh);
        redraw();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation leaves the coroutine as an exception here, before it could be presented to the
    // user as an error. The other actions use the same order.
    rethrowIfCancelled(failure);
    if (self)
        co_await showFailure(failure);
}

// Flips the saved flag on the server first and changes the local listing after that succeeds, so a
// failure leaves the bookmark as it was.
QCoro::Task<> StayDetailPage::save()
{
    QPointer self(this);
    BusyAction::Action action = [this, self]() -> QCoro::Task<> {
        auto api = m_api;
        const QString id = m_listing.id;
        // This is the wanted new state, not the current one. It is worked out before the wait, so
        // the request and the later local update use the same value.
        const bool saved = !m_listing.saved;
        std::exception_ptr failure;
        try {
            co_await api->save(id, saved);
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowIfCancelled(failure);
        if (!self)
            co_return;
        if (failure) {
            // Not awaited, so the action can end and the buttons come back without waiting for the
            // error display.
            startDetached(showFailure(failure));
            co_return;
        }
        m_listing = m_listing.withSaved(saved);
    };
    auto running = m_busy->run(std::move(action));
    co_await std::move(running);
}

// Routes a menu value to its action. Whatever is not edit, applications or delete is sent to the
// server as a status, so a new menu entry that is not a status needs its own branch. The argument
// is taken by value because the coroutine may suspend after the caller's string has gone.
QCoro::Task<> StayDetailPage::manage(QString choice)
{
    if (choice == QLatin1String("edit"))
        co_await edit();
    else if (choice == QLatin1String("applications"))
        co_await openApplications();
    else if (choice == QLatin1String("delete"))
        co_await deleteListing();
    else
        co_await status(choice);
}

QCoro::Task<> StayDetailPage::status(QString value)
{
    QPointer self(this);
    // Renting and unpublishing ask first because their questions warn that pending applications
    // will be declined. Publishing as active skips this and goes directly to the request.
    if (value == QLatin1String("rented") || value == QLatin1String("archived")) {
        const bool rented = value == QLatin1String("rented");
        ConfirmQuestion question =
            rented ? ConfirmQuestion{QStringLiteral("status"), QStringLiteral("Mark this place as rented?"),
                                     QStringLiteral("This closes all remaining spaces. Pending applications will be declined "
                                                    "and those students notified. Accepted records will be kept."),
                                     QStringLiteral("Mark rented")}
                   : ConfirmQuestion{QStringLiteral("status"), QStringLiteral("Unpublish this place?"),
                                     QStringLiteral("Students will no longer see it in Browse. Pending applications will be "
                                                    "declined and those students notified. You can publish it again from My "
                                                    "stays."),
                                     QStringLiteral("Unpublish")};
        auto asking = askToConfirm(this, std::move(question));
        const bool confirmed = co_await std::move(asking);
        // The page may have been closed while the question was open, so agreement alone is not
        // enough to continue.
        if (!confirmed || !self)
            co_return;
    }
    BusyAction::Action action = [this, self, value]() -> QCoro::Task<> {
        auto api = m_api;
        std::exception_ptr failure;
        try {
            StayListing changed = co_await api->setStatus(m_listing.id, value);
            if (!self)
                co_return;
            // The server's reply replaces the whole listing, so other fields it changed along with
            // the status are picked up too.
            m_listing = std::move(changed);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowIfCancelled(failure);
        if (self)
            startDetached(showFailure(failure));
    };
    auto running = m_busy->run(std::move(action));
    co_await std::move(running);
}

// Asks for confirmation, deletes within the busy action, and leaves the page if that worked. The
// busy check comes first so that the question is not shown while another action is running.
QCoro::Task<> StayDetailPage::deleteListing()
{
    QPointer self(this);
    if (isBusy())
        co_return;
    const QString detail = QStringLiteral("Remove “") + m_listing.title +
                           QStringLiteral("” from availability? If it has applications, it will be archived with its "
                                          "history preserved. Otherwise, the listing and its photos will be deleted.");
    const bool confirmed = co_await confirmRemoval(this, QStringLiteral("listing"), detail);
    if (!confirmed || !self)
        co_return;
    bool deleted = false;
    // deleted is captured by reference and lives in this coroutine's frame, which stays suspended
    // until the action has ended. Starting the action without awaiting it would leave the
    // reference dangling.
    BusyAction::Action action = [this, self, &deleted]() -> QCoro::Task<> {
        auto api = m_api;
        std::exception_ptr failure;
        try {
            co_await api->deleteListing(m_listing.id);
            co_await PendingApplications::shared().refresh();
            deleted = true;
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowIfCancelled(failure);
        if (self)
            startDetached(showFailure(failure));
    };
    auto running = m_busy->run(std::move(action));
    co_await std::move(running);
    // The flag is set as the last step of the action, so after an error the page stays open with
    // the listing still shown.
    if (!deleted || !self)
        co_return;
    notify(this, kDeletedText);
    // Popping the route comes last because the page may be destroyed by it, so nothing after this
    // point should use members.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

QCoro::Task<> StayDetailPage::openApplications()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new ApplicationsScreen(social(), m_listing.id, true), QStringLiteral("ApplicationsScreen"));
    co_await std::move(pushing);
    // Reached once the applications screen has closed. What the owner did there may have altered
    // the listing, so it is fetched again.
    if (self)
        co_await reload();
}

QCoro::Task<> StayDetailPage::edit()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new StayCreatePage(m_api, m_profile, m_institutions, CurrentLocationService(), m_listing),
                                   QStringLiteral("StayCreatePage"));
    co_await std::move(pushing);
    // Reloads whatever the outcome of the edit was, so this page does not depend on a result
    // handed back by the edit screen.
    if (self)
        co_await reload();
}

// Finds out whether this user has already applied by searching their applications for this
// listing's id. It moves through three states that the bottom bar displays: checking, failed with
// a retry button, or known.
QCoro::Task<> StayDetailPage::checkApplication()
{
    // Owners have no application to look for, and a page opened as applied already has its answer.
    // The m_checking test stops a second check from overlapping the first, for instance when a
    // reload starts during a retry.
    if (isOwner() || m_openedApplied || m_checking)
        co_return;
    QPointer self(this);
    m_checking = true;
    // Clearing the old failure before the redraw removes the retry button while the new attempt
    // runs.
    m_checkFailed = false;
    redraw();
    auto api = social();
    // Copied before the wait because reload() may replace m_listing while the applications are
    // being fetched.
    const QString id = m_listing.id;
    std::exception_ptr failure;
    bool applied = false;
    try {
        const QList<QJsonObject> applications = co_await api->applications();
        for (const QJsonObject &application : applications)
            if (application.value(QLatin1String("listingId")).toString() == id)
                applied = true;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // A failure leaves m_alreadyApplied as it was. Apply stays disabled through m_checkFailed, so
    // the unknown answer is not treated as "not applied".
    if (failure)
        m_checkFailed = true;
    else
        m_alreadyApplied = applied;
    m_checking = false;
    redraw();
}

// Asks for confirmation, sends the application and marks it as made. The confirmation runs inside
// the busy action, so the page's other buttons are disabled while the dialog is open.
QCoro::Task<> StayDetailPage::apply()
{
    if (isBusy() || m_alreadyApplied || m_checking || m_checkFailed)
        co_return;
    QPointer self(this);
    BusyAction::Action action = [this, self]() -> QCoro::Task<> {
        const std::optional<bool> confirmed = co_await ApplyForPlaceDialog::ask(this, m_listing);
        // Comparing the optional with true covers both a "no" and a dialog closed without an
        // answer, since an empty optional is not equal to true.
        if (!self || confirmed != true)
            co_return;
        auto api = social();
        std::exception_ptr failure;
        try {
            co_await api->apply(m_listing.id);
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowIfCancelled(failure);
        if (!self)
            co_return;
        if (!failure) {
            m_alreadyApplied = true;
            redraw();
            notify(this, kAppliedText);
            co_return;
        }
        co_await showAppError(this, chatFailureDetails(failure));
        bool conflict = false;
        try {
            // Rethrowing is how the stored exception's type is examined. An AccommodationException
            // supplies a status code; any other type is swallowed by the second handler and leaves
            // conflict false, as the user has already been told about the error.
            std::rethrow_exception(failure);
        } catch (const AccommodationException &e) {
            conflict = e.statusCode() == 409;
        } catch (...) {
        }
        // Status 409 means the request conflicts with what the server holds, so the application
        // list is read again to bring the button into line with it. The page is tested once more
        // because showing the error was another wait.
        if (conflict && self)
            co_await checkApplication();
    };
    auto running = m_busy->run(std::move(action));
    co_await std::move(running);
}

// Fetches the lister's contact record and shows it in a sheet. Both the error and the sheet are
// awaited inside the action, so the page stays busy, with the button reading "Please wait…", until
// they are done.
QCoro::Task<> StayDetailPage::contact()
{
    QPointer self(this);
    BusyAction::Action action = [this, self]() -> QCoro::Task<> {
        auto api = m_api;
        std::exception_ptr failure;
        QJsonObject record;
        try {
            record = co_await api->contact(m_listing.id);
        } catch (...) {
            failure = std::current_exception();
        }
        rethrowIfCancelled(failure);
        if (!self)
            co_return;
        if (failure) {
            co_await showFailure(failure);
            co_return;
        }
        co_await showContactSheet(record);
    };
    auto running = m_busy->run(std::move(action));
    co_await std::move(running);
}

// Lays out one row per way of reaching the lister and waits for the sheet. The title, id and links
// are copied up front, so the row handlers need not read the page's members, which may change or
// disappear.
QCoro::Task<> StayDetailPage::showContactSheet(QJsonObject record)
{
    const QString name = record.value(QLatin1String("displayName")).toString();
    const QString email = record.value(QLatin1String("email")).toString();
    const QString phone = record.value(QLatin1String("phone")).toString();
    const QString title = m_listing.title;

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("contactSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto *heading = plainText(QStringLiteral("Contact ") + name, "title");
    heading->setObjectName(QStringLiteral("contactTitle"));
    column->addWidget(heading);
    column->addWidget(plainText(QStringLiteral("Ask about availability and arrange a viewing before making any payment."), "muted"));
    auto *sheet = new AppSheet(content);
    // Guards the one row that needs the page itself. The other handlers work on the sheet's
    // content widget, which is also the context of their connections.
    QPointer<QWidget> page(this);
    const auto addRow = [column](const QString &name, const QString &icon, const QString &text, const QString &detail) {
        auto *row = new QPushButton;
        row->setObjectName(name);
        row->setProperty("variant", "text");
        row->setText(detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
        // The accessible name is the action alone; the email address or phone number on the second
        // line is left out of it.
        row->setAccessibleName(text);
        row->setStyleSheet(QStringLiteral("text-align: left;"));
        ThemeFollower::follow(row, [row, icon](const MaterialTheme &theme) {
            row->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.primary), 22));
        });
        column->addWidget(row);
        return row;
    };
    auto api = social();
    const QString id = m_listing.id;
    QPushButton *message = addRow(QStringLiteral("contactMessage"), QStringLiteral("chat_bubble"),
                                  QStringLiteral("Message in Nestova"), QString());
    connect(message, &QPushButton::clicked, content, [content, page, api, id, title] {
        // The navigator is looked up from the sheet's content before the sheet is popped. Closing
        // it first means the enquiry opens from the page and not on top of the sheet, provided the
        // page still exists.
        if (QPointer<Navigator> navigator = Navigator::of(content))
            navigator->popRoute(content);
        if (page)
            startDetached(openListingEnquiry(page, api, QStringLiteral("stay"), id, title));
    });
    QPushButton *mail = addRow(QStringLiteral("contactEmail"), QStringLiteral("mail"), QStringLiteral("Send an email"), email);
    const QUrl mailUrl = mailLink(email, QStringLiteral("Enquiry: ") + title,
                                  QStringLiteral("Hello, I am interested in ") + title +
                                      QStringLiteral(" on Nestova. Is it still available?"));
    connect(mail, &QPushButton::clicked, content, [content, mailUrl] { startDetached(openContact(content, mailUrl)); });
    // A record without a phone number yields an empty string here, and then neither the call row
    // nor the chat row is added.
    if (!phone.isEmpty()) {
        QPushButton *call = addRow(QStringLiteral("contactCall"), QStringLiteral("phone"), QStringLiteral("Call"), phone);
        const QUrl url = telLink(phone);
        connect(call, &QPushButton::clicked, content, [content, url] { startDetached(openContact(content, url)); });
    }
    // Tests the result of phoneDigits() and not the raw text, so a phone entry that yields no
    // digits can still have a call row but gets no chat link.
    if (!phoneDigits(phone).isEmpty()) {
        QPushButton *chat = addRow(QStringLiteral("contactWhatsApp"), QStringLiteral("chat"), QStringLiteral("WhatsApp"), QString());
        const QUrl url = whatsAppLink(internationalDigits(phone), QStringLiteral("Hello, I am interested in ") + title +
                                                                      QStringLiteral(" on Nestova. Is it available?"));
        connect(chat, &QPushButton::clicked, content, [content, url] { startDetached(openContact(content, url)); });
    }
    // Awaiting the sheet keeps contact()'s busy action open, so the buttons behind it are not
    // enabled early.
    auto showing = showBottomSheet(this, sheet);
    co_await std::move(showing);
}

} // namespace nestova
