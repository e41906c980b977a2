/*
 * Builds a fixed-size card with an icon beside a title and a detail line, coloured from the theme
 * once, when it is constructed.
 */
#include "app/screens/chat/chat_stand_ins.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/screens/connect/channel_link_screen.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

QLabel *elidedLine(const QString &text, int pixelSize, bool bold)
{
    auto *label = new QLabel;
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // The text is cut to 240 - 64 = 176 px before any layout runs. Margins of 24, the 28 px icon
    // and the 10 px gap take 62 px, so the line fits with 2 px to spare. The tooltip keeps the
    // full text.
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, ChatStandInCard::kWidth - 64));
    label->setToolTip(text);
    return label;
}

} // namespace

ChatStandInCard::ChatStandInCard(const QString &icon, const QString &title, const QString &detail, QWidget *parent)
    : QFrame(parent)
{
    setProperty("chatCard", true);
    setFixedSize(kWidth, kHeight);
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    // QLabel is itself a QFrame, so a plain QFrame rule would also give the labels the card's
    // background and corners; the property set above limits the rule to the card.
    setStyleSheet(QStringLiteral("QFrame[chatCard=\"true\"] { background: %1; border-radius: 12px; } QLabel { color: %2; background: transparent; }")
                      .arg(QColor::fromRgba(scheme.surfaceContainerHigh).name(), QColor::fromRgba(scheme.onSurface).name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto *mark = new QLabel;
    mark->setPixmap(AppFonts::icon(icon, QColor::fromRgba(scheme.primary), 28).pixmap(28, 28));
    row->addWidget(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(elidedLine(title, 14, true));
    texts->addWidget(elidedLine(detail, 12, false));
    row->addLayout(texts, 1);
}

} // namespace nestova
