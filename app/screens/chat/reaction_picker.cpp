#include "app/screens/chat/reaction_picker.h"

#include <QGridLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/navigator.h"

namespace nestova {

namespace {

// A short grid of common emoji until the full panel (groups, search, skin tones, recents)
// takes its place.
const QStringList &commonReactionEmoji()
{
    static const QStringList emoji{
        QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"),
        QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F64F"),
        QStringLiteral("\U0001F525"), QStringLiteral("\U0001F389"), QStringLiteral("\U0001F44F"),
        QStringLiteral("\U0001F60D"), QStringLiteral("\U0001F914"), QStringLiteral("\U0001F44E"),
        QStringLiteral("\U0001F60A"), QStringLiteral("\U0001F60E"), QStringLiteral("\U0001F4AF"),
        QStringLiteral("\u2705"),     QStringLiteral("\U0001F440"), QStringLiteral("\U0001F680"),
    };
    return emoji;
}

} // namespace

QCoro::Task<std::optional<QString>> pickReactionEmoji(const QWidget *context)
{
    if (!Navigator::of(context, true))
        co_return std::nullopt;
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("reactionPicker"));
    auto *grid = new QGridLayout(sheet);
    grid->setContentsMargins(16, 16, 16, 16);
    const QStringList &emoji = commonReactionEmoji();
    for (int i = 0; i < emoji.size(); ++i) {
        auto *button = new QToolButton;
        button->setText(emoji.at(i));
        button->setAccessibleName(emoji.at(i));
        button->setAutoRaise(true);
        QFont font = button->font();
        font.setPixelSize(28);
        button->setFont(font);
        button->setFixedSize(48, 48);
        const QString chosen = emoji.at(i);
        QObject::connect(button, &QToolButton::clicked, sheet, [sheet, chosen] {
            if (Navigator *navigator = Navigator::of(sheet))
                navigator->popRoute(sheet, chosen);
        });
        grid->addWidget(button, i / 6, i % 6);
    }
    const QVariant picked = co_await showBottomSheet(context, sheet);
    if (picked.typeId() != QMetaType::QString || picked.toString().isEmpty())
        co_return std::nullopt;
    co_return picked.toString();
}

} // namespace nestova
