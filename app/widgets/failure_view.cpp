/*
 * Shows a failure sentence with a retry button in one of four forms: a centred page with an icon,
 * an outlined box, a single line or a plain column. The constructor builds the widgets of the
 * chosen form once, and the setters work on what that form has, so some of them do nothing in
 * others. The message and the retry text reach the widgets through refreshTexts(). Colours for
 * media and inverse surfaces come from theme followers that exist only while such a mode is on.
 */
#include "app/widgets/failure_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kIconSize = 56;
constexpr int kMaxTextWidth = 440;
constexpr qreal kFailureBoxRadius = 12;

// The failure's icon in the theme's error colour (or a colour the screen gives), read when
// painted so that it follows a theme change.
class FailureIcon final : public QWidget {
public:
    explicit FailureIcon(QWidget *parent) : QWidget(parent) { setFixedSize(kIconSize, kIconSize); }

    // An empty optional returns the icon to the colour that paintEvent() picks from the theme.
    void setColor(std::optional<QColor> color)
    {
        m_color = std::move(color);
        update();
    }

    void setGlyph(const QString &name)
    {
        m_glyph = name;
        update();
    }

    void setOnMedia(bool onMedia)
    {
        m_onMedia = onMedia;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The glyph is sized by the shorter side, so setIconSize() scales the drawing along with
        // the widget.
        painter.setFont(AppFonts::iconFont(qMin(width(), height())));
        const QRgb themed = m_onMedia ? CampusPalette::of(this).onMedia() : ThemeScope::of(this).scheme.error;
        // A colour given by the screen wins over the media colour, which in turn replaces the
        // error colour.
        painter.setPen(m_color.value_or(QColor::fromRgba(themed)));
        painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(m_glyph));
    }

private:
    std::optional<QColor> m_color;
    QString m_glyph = QStringLiteral("error_outline");
    bool m_onMedia = false;
};

QLabel *sentence(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("failureMessage"));
    label->setProperty("textStyle", "body");
    label->setWordWrap(true);
    // Keeps a message that contains “<” or “&” from being read as markup.
    label->setTextFormat(Qt::PlainText);
    // Selectable, so that the sentence can be copied into a search or a support request.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

FailureView::FailureView(const QString &message, QWidget *parent) : FailureView(Form::page, message, parent) {}

FailureView::FailureView(Form form, const QString &message, QWidget *parent)
    : QWidget(parent), m_form(form), m_message(message)
{
    setObjectName(QStringLiteral("failureView"));
    // Created before the switch because every form uses it; the page form then moves it into its
    // inner column.
    m_retry = new QPushButton(this);
    m_retry->setObjectName(QStringLiteral("failureRetry"));
    connect(m_retry, &QPushButton::clicked, this, &FailureView::retryRequested);
    // The keyboard starts on the retry button: Return or Space presses it.
    setFocusProxy(m_retry);

    switch (m_form) {
    case Form::page: {
        // A centred column of at most kMaxTextWidth: the sentence fills its width and wraps in
        // it (a wrapped label aligned by its layout instead would be measured one line short).
        auto *outer = new QHBoxLayout(this);
        outer->setContentsMargins(24, 24, 24, 24);
        auto *column = new QWidget(this);
        column->setMaximumWidth(kMaxTextWidth);
        column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        outer->addStretch();
        outer->addWidget(column, 1);
        outer->addStretch();
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        layout->addStretch();
        m_icon = new FailureIcon(column);
        layout->addWidget(m_icon, 0, Qt::AlignHCenter);
        m_label = sentence(message, column);
        m_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_label);
        m_retry->setParent(column);
        m_retry->setDefault(true);
        m_retry->setAutoDefault(true);
        layout->addWidget(m_retry, 0, Qt::AlignHCenter);
        // Each form creates m_actions, since addAction() uses it without a test.
        m_actions = new QVBoxLayout;
        m_actions->setSpacing(8);
        layout->addLayout(m_actions);
        layout->addStretch();
        break;
    }
    case Form::box: {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 12, 12, 8);
        layout->setSpacing(4);
        m_label = sentence(message, this);
        layout->addWidget(m_label);
        m_retry->setProperty("variant", "text");
        m_retry->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        m_actions = new QVBoxLayout;
        row->addLayout(m_actions);
        row->addWidget(m_retry);
        layout->addLayout(row);
        break;
    }
    // Makes neither label nor icon: the message becomes part of the button's text, and m_label
    // stays unset, which is why the other methods test it first.
    case Form::line: {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_retry->setProperty("variant", "text");
        m_retry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(m_retry, 0, Qt::AlignCenter);
        m_actions = new QVBoxLayout;
        layout->addLayout(m_actions);
        break;
    }
    case Form::plain: {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        m_label = sentence(message, this);
        layout->addWidget(m_label);
        m_retry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(m_retry);
        m_actions = new QVBoxLayout;
        layout->addLayout(m_actions);
        break;
    }
    }
    refreshTexts();
}

void FailureView::setMessage(const QString &message)
{
    m_message = message;
    refreshTexts();
}

// The label for the detail is made at the first text that is not empty and then reused: an empty
// text hides it and a later one shows it again. In the line form the detail is stored but not
// displayed.
void FailureView::setDetail(const QString &detail)
{
    m_detail = detail;
    if (!m_label)
        return;
    if (!m_detailLabel && !detail.isEmpty()) {
        // The layout is taken from the label's parent because in the page form that is the inner
        // column and not this view. The detail then goes directly below the message.
        auto *column = qobject_cast<QBoxLayout *>(m_label->parentWidget()->layout());
        if (!column)
            return;
        m_detailLabel = sentence(detail, m_label->parentWidget());
        m_detailLabel->setObjectName(QStringLiteral("failureDetail"));
        m_detailLabel->setProperty("textStyle", "muted");
        m_detailLabel->setAlignment(m_label->alignment());
        column->insertWidget(column->indexOf(m_label) + 1, m_detailLabel);
    }
    if (m_detailLabel) {
        m_detailLabel->setText(detail);
        m_detailLabel->setVisible(!detail.isEmpty());
    }
}

void FailureView::setRetryText(const QString &text)
{
    m_retryText = text;
    refreshTexts();
}

void FailureView::refreshTexts()
{
    if (m_label)
        m_label->setText(m_message);
    if (m_form == Form::line) {
        // The message “No connection” with the retry text “Retry” reads “No connection · Retry”,
        // so a change to either one has to rebuild the whole string.
        m_retry->setText(m_message + QStringLiteral(" · ") + m_retryText);
        m_retry->setAccessibleName(m_retry->text());
    } else {
        m_retry->setText(m_retryText);
    }
}

// Takes the button over as a child of the widget that also holds the retry button: the inner
// column on a page, otherwise this view. That is the widget whose layout contains m_actions.
void FailureView::addAction(QPushButton *button)
{
    button->setParent(m_retry->parentWidget());
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_actions->addWidget(button, 0, m_form == Form::page ? Qt::AlignHCenter : Qt::Alignment());
}

// Only the page form has an icon; in the other forms this and the other icon setters have no
// effect.
void FailureView::setIconShown(bool shown)
{
    if (m_icon)
        m_icon->setVisible(shown);
}

void FailureView::setIconSize(int size)
{
    if (m_icon)
        m_icon->setFixedSize(size, size);
}

void FailureView::setIconColor(std::optional<QColor> color)
{
    if (m_icon)
        static_cast<FailureIcon *>(m_icon)->setColor(std::move(color));
}

void FailureView::setIconName(const QString &name)
{
    if (m_icon)
        static_cast<FailureIcon *>(m_icon)->setGlyph(name);
}

void FailureView::setOnMedia(bool onMedia)
{
    // Returning when nothing changes also keeps a second follower from being installed over the
    // first. Past this test the form is a page, so the icon and the label exist.
    if (m_form != Form::page || onMedia == m_onMedia)
        return;
    m_onMedia = onMedia;
    static_cast<FailureIcon *>(m_icon)->setOnMedia(onMedia);
    if (onMedia) {
        m_retry->setProperty("variant", "outlined");
        // The backdrop is the same whatever the theme, so are the words and the edge on it.
        m_mediaFollower = ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
            const QString onMediaCss = ThemeStyle::css(CampusPalette::fromTheme(theme).onMedia());
            m_label->setStyleSheet(QStringLiteral("color: %1;").arg(onMediaCss));
            m_retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 18px; "
                                                  "padding: 6px 16px; background: transparent; }")
                                       .arg(onMediaCss));
        });
    } else {
        // The follower goes before the style sheets are cleared, so a later theme change cannot
        // put the media colours back.
        delete m_mediaFollower;
        m_mediaFollower = nullptr;
        m_label->setStyleSheet({});
        m_retry->setStyleSheet({});
        m_retry->setProperty("variant", QVariant());
    }
    // A style sheet rule that selects on a property is not evaluated again when the property
    // changes; polishing the button anew applies the new variant.
    m_retry->style()->unpolish(m_retry);
    m_retry->style()->polish(m_retry);
}

// Limited to the box form as setOnMedia() is to the page form, so the two never compete for the
// style sheets of the same label and button.
void FailureView::setOnInverseSurface(bool inverse)
{
    if (m_form != Form::box || inverse == m_inverse)
        return;
    m_inverse = inverse;
    if (inverse) {
        m_inverseFollower = ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
            m_label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(theme.scheme.inverseOnSurface)));
            m_retry->setStyleSheet(
                QStringLiteral("QPushButton:enabled { color: %1; }").arg(ThemeStyle::css(theme.scheme.inversePrimary)));
        });
    } else {
        delete m_inverseFollower;
        m_inverseFollower = nullptr;
        m_label->setStyleSheet({});
        m_retry->setStyleSheet({});
    }
    // The style sheets cover just the words and the button; the edge and fill depend on m_inverse
    // in paintEvent() and need this repaint.
    update();
}

void FailureView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_form != Form::box)
        return;
    // Read at each paint instead of being stored, so the box uses the theme in force at that
    // moment.
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    // The error tones do not follow the seed, so the scheme of the other brightness gives the
    // error colour that reads on the inverse surface.
    const QRgb edge =
        m_inverse ? ColorScheme::tonalSpot(scheme.primary, scheme.isDark() ? Brightness::Light : Brightness::Dark).error
                  : scheme.error;
    // A thin tint in the colour meant for content on the surface, 10 % opaque on an inverse
    // surface and 5 % otherwise, so what lies beneath still shows through.
    QColor fill = QColor::fromRgba(m_inverse ? scheme.inverseOnSurface : scheme.onSurface);
    fill.setAlphaF(m_inverse ? 0.10 : 0.05);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel centres the 1 px edge on whole pixels and keeps it from being cut at the
    // widget's border.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kFailureBoxRadius, kFailureBoxRadius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(QColor::fromRgba(edge), 1));
    painter.drawPath(path);
}

} // namespace nestova
