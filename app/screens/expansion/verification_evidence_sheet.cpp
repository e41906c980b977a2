/*
 * Asks the user to pick from a bottom sheet and hands the answer back as a coroutine result. A
 * clicked row closes the route with its index, choose() turns that value into an optional int, and
 * chooseVerificationEvidence() uses it to decide which picker to open.
 */
#include "app/screens/expansion/verification_evidence_sheet.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

ChoiceSheet::ChoiceSheet(const QList<QPair<QString, QString>> &rows, QWidget *parent) : QWidget(parent)
{
    const MaterialTheme theme = ThemeScope::of(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 16);
    layout->setSpacing(4);
    // The sheet draws its own handle only if the theme does not ask for one, which avoids two.
    if (!theme.bottomSheet.showDragHandle) {
        auto *handle = new QFrame(this);
        handle->setProperty("role", "dragHandle");
        handle->setAttribute(Qt::WA_StyledBackground);
        layout->addWidget(handle, 0, Qt::AlignHCenter);
        layout->addSpacing(8);
    }
    for (int i = 0; i < rows.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setIcon(AppFonts::icon(rows[i].first, QColor::fromRgba(theme.scheme.onSurfaceVariant), 24));
        button->setIconSize(QSize(24, 24));
        button->setText(rows[i].second);
        button->setAccessibleName(rows[i].second);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(56);
        button->setStyleSheet(
            QStringLiteral("QToolButton { text-align: left; padding: 8px 16px; border-radius: 12px; font-size: 15px; }"));
        // The navigator is looked up at the click, because the sheet has no parent yet when
        // choose() creates it. `i` is copied, so each row keeps its own index.
        connect(button, &QToolButton::clicked, this, [this, i] {
            if (Navigator *navigator = Navigator::of(this))
                navigator->popRoute(this, QVariant(i));
        });
        layout->addWidget(button);
        m_rows.append(button);
    }
}

QCoro::Task<std::optional<int>> ChoiceSheet::choose(const QWidget *context, QList<QPair<QString, QString>> rows)
{
    auto *sheet = new ChoiceSheet(rows);
    const QVariant chosen = co_await showBottomSheet(context, sheet);
    // Row 0 arrives as a valid QVariant holding 0, so it is not mistaken for a dismissed sheet,
    // which carries no int.
    if (!chosen.isValid() || chosen.typeId() != QMetaType::Int)
        co_return std::nullopt;
    co_return chosen.toInt();
}

QCoro::Task<std::optional<PickedEvidence>> chooseVerificationEvidence(const QWidget *context, bool imagesOnly)
{
    // The context may be destroyed while the sheet is open, so it is tested again before the
    // picker starts.
    QPointer<const QWidget> view(context);
    QList<QPair<QString, QString>> rows;
    // The gallery has to stay the first row: the call below treats index 0 as the gallery and any
    // other as the file dialog.
    rows.append({QStringLiteral("photo_library"), kChooseFromGallery});
    rows.append({QStringLiteral("attach_file"), imagesOnly ? kBrowseImageFiles : kBrowseFiles});
    const std::optional<int> row = co_await ChoiceSheet::choose(context, rows);
    if (!row || !view)
        co_return std::nullopt;
    co_return co_await pickVerificationEvidence(*row == 0, imagesOnly);
}

} // namespace nestova
