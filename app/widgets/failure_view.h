#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class ThemeFollower;

// A failure shown by a screen: the user's sentence of what went wrong and a button that tries
// again ("Retry" unless the screen has its own words). Its colours come from the theme's roles.
class FailureView : public QWidget {
    Q_OBJECT
public:
    enum class Form {
        // In place of a page's content: a centred column with an icon, the sentence and "Retry"
        // (the default button, so Return presses it), then any further actions.
        page,
        // A rounded box edged in the error colour, within other content: the sentence, and
        // "Retry" as a text button at its right.
        box,
        // One text button reading the sentence followed by " · Retry".
        line,
        // The sentence, then the button under it, both at the start of the line.
        plain,
    };

    static inline const QString kRetryText = QStringLiteral("Retry");

    explicit FailureView(const QString &message, QWidget *parent = nullptr);
    FailureView(Form form, const QString &message, QWidget *parent = nullptr);

    Form form() const { return m_form; }
    QString message() const { return m_message; }
    void setMessage(const QString &message);
    // The words of the retry button.
    QString retryText() const { return m_retryText; }
    void setRetryText(const QString &text);
    QPushButton *retryButton() const { return m_retry; }
    // The label that holds the sentence (none in the line form, whose button says it).
    QLabel *messageLabel() const { return m_label; }
    // A muted line under the sentence with what the user can do (none unless set; not in the
    // line form).
    void setDetail(const QString &detail);
    QString detail() const { return m_detail; }
    QLabel *detailLabel() const { return m_detailLabel; }

    // A further action beside "Retry" (the page's "Sign out", say); the view takes the button.
    void addAction(QPushButton *button);
    // Page form: whether the icon shows (it does by default), its size, and a colour of a
    // feature theme in place of the theme's error colour.
    void setIconShown(bool shown);
    void setIconSize(int size);
    void setIconColor(std::optional<QColor> color);
    // Page form: the icon's glyph, by its name in the icon font ("error_outline" by default).
    void setIconName(const QString &name);
    // Box form on a page drawn in the inverse of the theme (light on dark in a light theme):
    // its edge, fill, sentence and button take the roles that read on that surface, whatever
    // the page's own style sheet says.
    void setOnInverseSurface(bool inverse);
    // Page form on the media backdrop (the video and photo pages): icon, sentence and an
    // outlined retry button all take the on-media role.
    void setOnMedia(bool onMedia);
    bool isOnMedia() const { return m_onMedia; }

Q_SIGNALS:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshTexts();

    Form m_form;
    QString m_message;
    QString m_retryText = kRetryText;
    QString m_detail;
    QLabel *m_label = nullptr;
    QLabel *m_detailLabel = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_icon = nullptr;
    QVBoxLayout *m_actions = nullptr;
    bool m_inverse = false;
    bool m_onMedia = false;
    ThemeFollower *m_mediaFollower = nullptr;
    ThemeFollower *m_inverseFollower = nullptr;
};

} // namespace nestova
