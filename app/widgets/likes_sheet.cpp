/*
 * Shows a list fetched in pages inside a fixed frame of title and scroll area. load() changes the
 * state (items, loading flag, error, whether more remain) and calls rebuild(), which makes all the
 * list's widgets anew from that state. The constructor starts the first load, and the retry and
 * load-more buttons that rebuild() creates start the later ones. Code that changes the state has
 * to call rebuild() afterwards for it to be seen.
 */
#include "app/widgets/likes_sheet.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcLikesSheet, "nestova.ui.likes")

constexpr double kLikesSheetHeight = 0.65;
constexpr int kLikerPhoto = 40;

} // namespace

LikesSheet::LikesSheet(std::shared_ptr<SocialApi> api, QString kind, QString id, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_kind(std::move(kind)), m_id(std::move(id))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *title = new QLabel(kTitle, this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 20, 20, 20);
    titleRow->addWidget(title);
    outer->addLayout(titleRow);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // m_list must be in place by now: rebuild() fills it, and load() calls rebuild() before it
    // first waits for the network.
    rebuild();
    startDetached(load());
}

LikesSheet::~LikesSheet() = default;

QCoro::Task<> LikesSheet::load()
{
    // Two loads at once would send the same offset and append the same page twice.
    if (m_loading)
        co_return;
    m_loading = true;
    m_error.reset();
    // Swaps the button or error row for the skeleton. This can run inside the clicked signal of a
    // button that it removes, so that button must outlive the handler.
    rebuild();
    // The sheet can be destroyed while the request is under way. After the co_await, no member may
    // be touched until `self` has been checked, on the failure path as well. The local `api` keeps
    // the service alive for the request even if the sheet's own pointer is gone.
    QPointer<LikesSheet> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    const QString path = QStringLiteral("/social/%1/%2/likes").arg(pathSegment(m_kind), pathSegment(m_id));
    // A failed request appends nothing, so a retry asks for the same offset again: with 20 likers
    // loaded, it sends 20 both times.
    const QueryParams query{{QStringLiteral("offset"), QString::number(m_items.size())}};
    try {
        const QJsonObject reply = co_await api->api().request(QStringLiteral("GET"), path, RequestOptions().withQuery(query));
        if (!self)
            co_return;
        for (const QJsonValue &item : reply.value(QStringLiteral("items")).toArray())
            if (item.isObject())
                m_items.append(item.toObject());
        // A reply without the flag counts as the last page.
        m_hasMore = reply.value(QStringLiteral("hasMore")).toBool(false);
    } catch (const std::exception &failure) {
        if (!self)
            co_return;
        qCDebug(lcLikesSheet) << "likes page failed:" << failure.what();
        // m_hasMore keeps its value here, so a successful retry decides whether more can be
        // loaded.
        m_error = chatFailureDetails(failure);
    }
    // Success and failure both end here. The flag must be cleared before rebuild(), which would
    // otherwise show the skeleton again, and a flag left set would block further loads.
    m_loading = false;
    rebuild();
}

void LikesSheet::rebuild()
{
    clearLayout(m_list);
    // The old buttons leave with the layout's contents; the accessors return null unless this
    // build makes new ones.
    m_loadMore = nullptr;
    m_retry = nullptr;
    QWidget *host = m_list->parentWidget();
    for (const QJsonObject &liker : std::as_const(m_items)) {
        auto *row = new QWidget(host);
        row->setObjectName(QStringLiteral("likerRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 8, 16, 8);
        layout->setSpacing(16);
        auto *photo = new CachedProfilePhoto(liker.value(QStringLiteral("photoUrl")).toString(),
                                             CachedProfilePhoto::Fit::Cover, nullptr, nullptr, row);
        photo->setCircular(true);
        photo->setFixedSize(kLikerPhoto, kLikerPhoto);
        layout->addWidget(photo);
        auto *name = plainLabel(QLatin1Char('@') + liker.value(QStringLiteral("username")).toString(), row);
        name->setObjectName(QStringLiteral("likerName"));
        // Without this, QLabel would guess the format, and a name containing tags could be
        // rendered as rich text.
        name->setTextFormat(Qt::PlainText);
        layout->addWidget(name, 1);
        m_list->addWidget(row);
    }
    // Needs a load that ended without error, so the empty text never stands beside the skeleton or
    // the failure.
    if (!m_loading && m_items.isEmpty() && !m_error) {
        auto *empty = new QLabel(kEmptyText, host);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(20, 20, 20, 20);
        m_list->addWidget(empty);
    }
    // The likers already loaded stay above the error row, so a failure on a later page loses none
    // of them.
    if (m_error) {
        auto *row = new QWidget(host);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(16, 8, 16, 8);
        auto *text = new QLabel(*m_error, row);
        text->setObjectName(QStringLiteral("likesError"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        layout->addWidget(text, 1);
        m_retry = new QPushButton(kRetryText, row);
        connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(load()); });
        layout->addWidget(m_retry);
        m_list->addWidget(row);
    }
    if (m_loading) {
        auto *skeleton = new LoadingSkeleton(SkeletonLayout::list, 3, host);
        skeleton->setContentsMargins(20, 20, 20, 20);
        m_list->addWidget(skeleton);
    }
    // Hidden after an error, when the retry button does the same job, so at most one button that
    // starts a load is on show.
    if (m_hasMore && !m_loading && !m_error) {
        m_loadMore = new QPushButton(kLoadMoreText, host);
        connect(m_loadMore, &QPushButton::clicked, this, [this] { startDetached(load()); });
        m_list->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    }
    // Takes up the spare height, keeping a short list at the top.
    m_list->addStretch(1);
}

QStringList LikesSheet::rowTitles() const
{
    QStringList titles;
    // Children are found in the order they were created, which is the order of m_items.
    // isVisibleTo also works while the sheet itself is not on screen.
    for (const QLabel *label : findChildren<QLabel *>(QStringLiteral("likerName")))
        if (label->isVisibleTo(this)) // rows of an earlier build are hidden until deleted
            titles << label->text();
    return titles;
}

QCoro::Task<> showSocialLikes(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString id)
{
    // The first page is requested as soon as the sheet is constructed, before it is presented. It
    // has no parent here and is handed to showBottomSheet.
    auto *sheet = new LikesSheet(std::move(api), std::move(kind), std::move(id));
    ModalOptions options;
    options.heightFraction = kLikesSheetHeight;
    co_await showBottomSheet(context, sheet, options);
}

} // namespace nestova
