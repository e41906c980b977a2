/*
 * Declares a static page that holds its texts as constants and wraps them in a FeaturePage. It
 * loads nothing and keeps no state beyond the pointer to that page.
 */
#pragma once

#include <QWidget>

namespace nestova {

class FeaturePage;

// "Creator Studio": the planned video tools, not available yet.
class CreatorStudioScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Creator Studio");
    static inline const QString kComingSoon = QStringLiteral("Coming soon");
    static inline const QString kLead = QStringLiteral("A place to edit your videos.");
    static inline const QString kText = QStringLiteral(
        "Creator Studio is being redesigned for video editing. Planned tools include trimming clips, adding music, text "
        "and captions, and putting clips together before sharing.");
    static inline const QString kNotYet = QStringLiteral("The editor is not available yet.");

    explicit CreatorStudioScreen(QWidget *parent = nullptr);

    FeaturePage *page() const { return m_page; }

private:
    // Set in the constructor and placed in this screen's layout, so Qt deletes it with the screen.
    FeaturePage *m_page;
};

} // namespace nestova
