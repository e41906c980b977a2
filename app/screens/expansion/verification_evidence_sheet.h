#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QWidget>
#include <optional>

#include "app/services/business/verification_evidence.h"

class QToolButton;

namespace nestova {

// A bottom sheet of rows (icon name, text); choosing a row closes the sheet with its index.
class ChoiceSheet : public QWidget {
    Q_OBJECT
public:
    explicit ChoiceSheet(const QList<QPair<QString, QString>> &rows, QWidget *parent = nullptr);

    QList<QToolButton *> rows() const { return m_rows; }

    // Shows the sheet over `context`; the chosen row's index, or nothing when it was dismissed.
    static QCoro::Task<std::optional<int>> choose(const QWidget *context, QList<QPair<QString, QString>> rows);

private:
    QList<QToolButton *> m_rows;
};

inline const QString kChooseFromGallery = QStringLiteral("Choose from gallery");
inline const QString kBrowseImageFiles = QStringLiteral("Browse image files");
inline const QString kBrowseFiles = QStringLiteral("Browse files (PDF or image)");

// Asks where the evidence comes from ("Choose from gallery", or the file dialog over image files
// when `imagesOnly`, else over PDF and image files), then picks it. Nothing when the sheet was
// dismissed or the pick cancelled; picking failures propagate.
QCoro::Task<std::optional<PickedEvidence>> chooseVerificationEvidence(const QWidget *context, bool imagesOnly);

} // namespace nestova
