/*
 * Puts a tool button on a post that opens a dialog for two permission flags. The dialog works on
 * draft copies of the flags: a switch click flips a draft, and refresh() then writes drafts,
 * saving state and error into the widgets. Saving sends both drafts in one PATCH request; on
 * success they are merged into the post record, the owner's callback runs and the dialog's route
 * is popped. On failure the drafts stay as they are and the error is shown for another try. The
 * dialog can be destroyed while the request is running, so the save works from its own copies.
 */
#include "app/widgets/post_sharing_settings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcSharingSettings, "nestova.ui.sharing")

// Only the value false forbids.
bool allowedIn(const PostRef &post, const QString &key)
{
    // A null post or an absent key gives a value that is not a bool, which counts as allowed. So
    // do a JSON null, the number 0 and the string "false".
    const QJsonValue value = post ? post->value(key) : QJsonValue();
    return !(value.isBool() && !value.toBool());
}

// The toggle may arrive without a parent: adding it to the row's layout makes the row its parent,
// and so its owner. The stretch of 1 on the texts pushes the toggle to the right edge.
QWidget *switchRow(const QString &title, const QString &subtitle, ToggleSwitch *toggle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, row);
    auto *subtitleLabel = new QLabel(subtitle, row);
    QFont small = subtitleLabel->font();
    small.setPixelSize(12);
    subtitleLabel->setFont(small);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// The flags are read from m_post, not from the parameter, which has been moved from by then. This
// relies on m_post being declared before both flags in the class.
PostSharingDialog::PostSharingDialog(std::shared_ptr<SocialApi> api, PostRef post, std::function<void()> onChanged,
                                     QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_post(std::move(post)), m_onChanged(std::move(onChanged)),
      m_allowShare(allowedIn(m_post, QStringLiteral("allowShare"))),
      m_allowReshare(allowedIn(m_post, QStringLiteral("allowReshare")))
{
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    auto *title = new QLabel(kTitle, this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    m_shareSwitch = new ToggleSwitch(m_allowShare);
    m_shareSwitch->setAccessibleName(kShareTitle);
    m_reshareSwitch = new ToggleSwitch(m_allowReshare);
    m_reshareSwitch->setAccessibleName(kReshareTitle);
    layout->addWidget(switchRow(kShareTitle, kShareSubtitle, m_shareSwitch, this));
    layout->addWidget(switchRow(kReshareTitle, kReshareSubtitle, m_reshareSwitch, this));
    m_errorLabel = new QLabel(this);
    m_errorLabel->setWordWrap(true);
    // QLabel guesses the format by default; plain text keeps markup inside a failure message from
    // being rendered.
    m_errorLabel->setTextFormat(Qt::PlainText);
    ThemeFollower::follow(m_errorLabel, [label = m_errorLabel](const MaterialTheme &theme) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme.error));
        label->setPalette(palette);
    });
    layout->addWidget(m_errorLabel);
    m_bar = new SkeletonLoadingBar(8, this);
    layout->addWidget(m_bar);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(kCancelText, this);
    m_cancel->setFlat(true);
    m_save = new QPushButton(kSaveText, this);
    m_save->setDefault(true);
    m_save->setProperty("filled", true);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    layout->addLayout(actions);

    // The flag is what counts and the switch only displays it: the click flips the flag, then
    // refresh() sets the switch from it.
    connect(m_shareSwitch, &ToggleSwitch::clicked, this, [this] {
        m_allowShare = !m_allowShare;
        refresh();
    });
    connect(m_reshareSwitch, &ToggleSwitch::clicked, this, [this] {
        m_allowReshare = !m_allowReshare;
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, &PostSharingDialog::close);
    // A click handler cannot await, so the coroutine runs detached and reports its outcome through
    // m_error or by closing.
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    refresh();
}

// Has to be called after any change to the drafts, m_saving or m_error, as the widgets do not
// follow these by themselves. Disabling all four controls during a save keeps the user from
// changing the drafts or leaving midway.
void PostSharingDialog::refresh()
{
    m_shareSwitch->setOn(m_allowShare);
    m_reshareSwitch->setOn(m_allowReshare);
    for (QWidget *control : {static_cast<QWidget *>(m_shareSwitch), static_cast<QWidget *>(m_reshareSwitch),
                             static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_save)})
        control->setEnabled(!m_saving);
    m_errorLabel->setText(m_error.value_or(QString()));
    // A hidden label takes no room in the layout, so the dialog has no gap while there is no
    // error.
    m_errorLabel->setVisible(m_error.has_value());
    m_bar->setVisible(m_saving);
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer reaches the base
// version and does not pop the route. Without an enclosing navigator this does nothing.
void PostSharingDialog::close()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

void PostSharingDialog::keyPressEvent(QKeyEvent *event)
{
    // The dialog ignores taps outside it; Escape closes it unless a save is on its way.
    if (event->key() == Qt::Key_Escape) {
        if (!m_saving)
            close();
        // Accepted during a save too, so that the key does not travel on to a parent widget that
        // might act on it.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> PostSharingDialog::save()
{
    // The button is disabled during a save, but save() is public and can be called directly; this
    // keeps a second request from starting.
    if (m_saving)
        co_return;
    m_saving = true;
    m_error.reset();
    refresh();
    // From the co_await on, `this` may be gone. Whatever is needed afterwards is copied into the
    // coroutine's frame, and members are touched only after checking self.
    QPointer<PostSharingDialog> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    PostRef post = m_post;
    std::function<void()> onChanged = m_onChanged;
    const bool allowShare = m_allowShare;
    const bool allowReshare = m_allowReshare;
    const QJsonObject body{{QStringLiteral("allowShare"), allowShare}, {QStringLiteral("allowReshare"), allowReshare}};
    try {
        co_await api->api().request(QStringLiteral("PATCH"),
                                    idPath(QStringLiteral("/social/posts"), post->id(), QStringLiteral("/sharing")),
                                    RequestOptions().withBody(body));
    } catch (const std::exception &failure) {
        qCDebug(lcSharingSettings) << "sharing permissions not saved:" << failure.what();
        // With the dialog gone there is nowhere to show the error, and the record has not been
        // changed.
        if (!self)
            co_return;
        m_saving = false;
        m_error = chatFailureDetails(failure);
        refresh();
        co_return;
    }
    // Accepted: the record changes even when the dialog has gone meanwhile.
    post->merge({{QStringLiteral("allowShare"), allowShare}, {QStringLiteral("allowReshare"), allowReshare}});
    // Runs after the merge, so the callback already reads the new flags from the record.
    if (onChanged)
        onChanged();
    // Checked after the callback, which may itself have removed the dialog. m_saving stays true
    // here, so the controls remain disabled while the dialog closes.
    if (self)
        close();
}

PostSharingSettings::PostSharingSettings(std::shared_ptr<SocialApi> api, PostRef post,
                                         std::function<void()> onChanged, QWidget *parent)
    : QToolButton(parent), m_api(std::move(api)), m_post(std::move(post)), m_onChanged(std::move(onChanged))
{
    setToolTip(kTooltip);
    setAccessibleName(kTooltip);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // The colour is fixed when the icon is made, so a theme change needs a new icon.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setIcon(AppFonts::icon(QStringLiteral("tune"), QColor::fromRgba(theme.scheme.onSurface), 22));
    });
    connect(this, &QToolButton::clicked, this, [this] { startDetached(open(this)); });
}

QCoro::Task<> PostSharingSettings::open(const QWidget *context)
{
    // The dialog gets its own copy of the post reference, so a later setPost() affects the next
    // dialog and not one already open.
    auto *dialog = new PostSharingDialog(m_api, m_post, m_onChanged);
    ModalOptions options;
    options.dismissible = false;
    co_await showDialog(context, dialog, options);
}

} // namespace nestova
