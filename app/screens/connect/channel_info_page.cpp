/*
 * Builds a channel's details and a column of entry buttons once, in the constructor, from the
 * inputs it is given. Each entry carries a result string, and a click pops the page's route with
 * that string, so the choice travels back through the navigator and nothing is carried out here.
 * The picture's tap works differently: it pushes a full-screen photo on top and leaves this page
 * open. Which entries appear depends on `canAdmin` and, inside that branch, on `isCreator`; other
 * viewers get a safety menu instead.
 */
#include "app/screens/connect/channel_info_page.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/utils/number_text.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_picture.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/spill_box_icon.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// Takes a count sent as a JSON number or as text: 12 goes through wholeNumber(), "12" through
// toInt(). A missing value, null or text that is not a number ends as 0, because toString() then
// gives text that toInt() cannot read.
int infoCount(const QJsonValue &value)
{
    return value.isDouble() ? wholeNumber<int>(value.toDouble()) : value.toString().toInt();
}

// Opens the picture full screen on a click; the picture stays the caller's widget.
class InfoPictureTap : public QObject {
public:
    // The picture becomes the parent, so this filter is deleted with it and the caller need not
    // keep the pointer.
    InfoPictureTap(QWidget *picture, QString url) : QObject(picture), m_url(std::move(url))
    {
        picture->installEventFilter(this);
        picture->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *picture = static_cast<QWidget *>(watched);
            // The navigator and the URL go in as parameters, not captures: a coroutine copies its
            // parameters into its own frame, while captures would die with this temporary lambda
            // at the end of the statement. The QPointer covers a navigator that is gone before the
            // push.
            if (Navigator *navigator = Navigator::of(picture))
                startDetached([](QPointer<Navigator> shown, QString url) -> QCoro::Task<> {
                    if (shown)
                        co_await shown->push(new ProfilePhotoScreen(url), QStringLiteral("ProfilePhotoScreen"));
                }(navigator, m_url));
            // The release is consumed here, so the picture itself does not see it; other events
            // pass through.
            return true;
        }
        return false;
    }

private:
    QString m_url;
};

} // namespace

ChannelInfoPage::ChannelInfoPage(Inputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("channelInfoPage"));
    // Refers to the member, because the constructor's parameter has already been moved from.
    const QJsonObject &channel = m_inputs.channel;
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    const QColor onSurface = QColor::fromRgba(scheme.onSurface);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(new AppBar(QStringLiteral("Channel info")));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("channelInfoScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("channelInfoContent"));
    content->setMaximumWidth(kMaxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    // With stretches of 1, 1000 and 1 the content takes nearly the whole width until it reaches
    // kMaxWidth; after that the outer stretches share the rest and centre it. In a 1000 pixel
    // holder the content gets 680 and each side about 160.
    centre->addWidget(content, 1000);
    centre->addStretch(1);
    scroll->setWidget(holder);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(8);

    const QJsonValue pictureUrl = channel.value(QStringLiteral("pictureUrl"));
    // Anything but a string, such as null or a missing key, becomes an empty URL, and an empty URL
    // gets no tap handler below.
    const QString url = pictureUrl.isString() ? pictureUrl.toString() : QString();
    auto *picture = new CampusPicture(url, kPictureSize, true);
    picture->setObjectName(QStringLiteral("channelInfoPicture"));
    if (!url.isEmpty())
        new InfoPictureTap(picture, url);
    column->addWidget(picture, 0, Qt::AlignHCenter);

    auto *name = plainLabel(channel.value(QStringLiteral("name")).toString());
    name->setObjectName(QStringLiteral("channelInfoName"));
    // Plain text keeps markup in a channel's name from being rendered; the description is treated
    // the same way.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignHCenter);
    name->setProperty("textStyle", "headline");
    column->addWidget(name);
    // A negative count is raised to 0 before the text is made, so -3 reads like 0.
    auto *followers = new QLabel(countedText(std::max(0, infoCount(channel.value(QStringLiteral("followerCount")))),
                                             QStringLiteral("follower"), QStringLiteral("followers")));
    followers->setObjectName(QStringLiteral("channelInfoFollowers"));
    followers->setAlignment(Qt::AlignHCenter);
    followers->setProperty("textStyle", "muted");
    column->addWidget(followers);
    const QString description = channel.value(QStringLiteral("description")).toString();
    if (!description.isEmpty()) {
        auto *about = plainLabel(description);
        about->setObjectName(QStringLiteral("channelInfoDescription"));
        about->setTextFormat(Qt::PlainText);
        about->setWordWrap(true);
        column->addWidget(about);
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("QFrame { color: %1; }").arg(QColor::fromRgba(scheme.outlineVariant).name()));
    column->addWidget(divider);

    QPointer<ChannelInfoPage> self(this);
    // Makes one entry, appends it to the column and returns its button, so the order of the calls
    // is the order on the page. It captures the constructor's locals by reference and must not
    // outlive the constructor. `key` becomes the object name, and `result` is what the page closes
    // with.
    const auto entry = [&](const QString &key, const QString &text, QWidget *icon, const QString &result,
                           const QString &subtitle = QString(), bool chevron = false, std::optional<QColor> colour = {}) {
        auto *button = new QPushButton;
        button->setObjectName(key);
        // The button's own text stays empty because labels draw it, so the text is also kept as a
        // property for entryTexts() to read.
        button->setProperty("entryText", text);
        button->setProperty("result", result);
        button->setProperty("variant", "text");
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border-radius: 12px; }"));
        button->setCursor(Qt::PointingHandCursor);
        // A push button takes its size from its own text and icon, not from a layout placed inside
        // it, so the height is set by hand: 48 for one line, 60 with a subtitle.
        button->setMinimumHeight(subtitle.isEmpty() ? 48 : 60);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(16);
        // A box of one width for every icon, so that the texts line up with or without a badge.
        auto *iconBox = new QWidget;
        iconBox->setFixedSize(44, 36);
        // The icon, labels and chevron lie on top of the button. They let mouse events through, or
        // a click on them would miss it.
        iconBox->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *iconLayout = new QHBoxLayout(iconBox);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(icon, 0, Qt::AlignCenter);
        row->addWidget(iconBox);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new QLabel(text);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (colour)
            title->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
        texts->addWidget(title);
        if (!subtitle.isEmpty()) {
            auto *sub = new QLabel(subtitle);
            sub->setProperty("textStyle", "muted");
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(sub);
        }
        row->addLayout(texts, 1);
        if (chevron) {
            auto *arrow = new QLabel;
            arrow->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), onSurface, 20).pixmap(20, 20));
            arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(arrow);
        }
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Captures only copies, since this handler runs long after the references held by `entry`
        // have gone.
        connect(button, &QPushButton::clicked, this, [self, result] {
            if (self)
                if (Navigator *navigator = Navigator::of(self))
                    navigator->popRoute(self, result);
        });
        column->addWidget(button);
        return button;
    };
    // Draws a 24 pixel icon centred in a 28 pixel label, in the given colour or else in the normal
    // text colour.
    const auto glyph = [&](const QString &icon, std::optional<QColor> colour = {}) {
        auto *label = new QLabel;
        label->setPixmap(AppFonts::icon(icon, colour.value_or(onSurface), 24).pixmap(24, 24));
        label->setFixedSize(28, 28);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    const auto badged = [](QWidget *icon, int count, const QString &name) {
        auto *badge = new IconBadge(icon);
        badge->setObjectName(name);
        // A count of 0 or less gives the badge an empty text instead of "0".
        badge->setCount(count > 0 ? QString::number(count) : QString());
        return badge;
    };

    if (m_inputs.canAdmin)
        entry(QStringLiteral("channel-question-responses"), QStringLiteral("Question responses"),
              badged(glyph(QStringLiteral("help")), m_inputs.pendingQuestions, QStringLiteral("channelQuestionBadge")),
              QStringLiteral("questions"), QStringLiteral("Read and reply to responses"), true);
    entry(QStringLiteral("channelInfoShare"), QStringLiteral("Share channel link"), glyph(QStringLiteral("share")),
          QStringLiteral("share_link"));
    // Only a JSON true shows "Unfollow"; a missing value, null, 1 or "true" shows "Follow". The
    // result is "follow" in both cases, so the receiver has to work out the direction from the
    // channel's state.
    entry(QStringLiteral("channelInfoFollow"),
          channel.value(QStringLiteral("following")) == QJsonValue(true) ? QStringLiteral("Unfollow") : QStringLiteral("Follow"),
          glyph(QStringLiteral("notifications")), QStringLiteral("follow"));
    if (m_inputs.canAdmin) {
        entry(QStringLiteral("channelInfoAdmins"), QStringLiteral("Members & admins"), glyph(QStringLiteral("group")),
              QStringLiteral("admins"));
        entry(QStringLiteral("channelInfoSpillBox"), QStringLiteral("SpillBox"),
              badged(new SpillBoxIcon(24, onSurface), m_inputs.pendingSpills, QStringLiteral("channelSpillBadge")),
              QStringLiteral("spillbox"));
        entry(QStringLiteral("channelInfoEdit"), QStringLiteral("Edit channel"), glyph(QStringLiteral("edit")),
              QStringLiteral("edit"));
        // Nested in the `canAdmin` branch on purpose of order: a creator whose `canAdmin` is false
        // gets no delete entry, but the safety menu below.
        if (m_inputs.isCreator) {
            const QColor error = QColor::fromRgba(scheme.error);
            entry(QStringLiteral("channelInfoDelete"), QStringLiteral("Delete channel"),
                  glyph(QStringLiteral("delete_outline"), error), QStringLiteral("delete"), QString(), false, error);
        }
    } else {
        SafetyActions::Inputs safety;
        safety.api = m_inputs.social;
        safety.targetType = QStringLiteral("channel");
        safety.targetId = channel.value(QStringLiteral("id")).toString();
        // A channel is reported, not blocked: no user is given, so the menu offers "Report" only.
        auto *actions = new SafetyActions(std::move(safety));
        actions->setObjectName(QStringLiteral("channelInfoSafety"));
        column->addWidget(actions, 0, Qt::AlignLeft);
    }
    // Takes up spare height, so the entries stay together at the top of a tall window.
    column->addStretch(1);
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);
}

QStringList ChannelInfoPage::entryTexts() const
{
    QStringList texts;
    // The search is recursive and finds every push button on the page. Only those made by `entry`
    // carry the property, which keeps other buttons out of the list.
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->property("entryText").isValid())
            texts << button->property("entryText").toString();
    return texts;
}

} // namespace nestova
