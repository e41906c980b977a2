#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "app/utils/photo_color_matrix.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace nestova {

class AppScaffold;
class BusyAction;
class ScreenBase;
class PhotoPainter;

// The page that edits one picked photo: a filter with its intensity, brightness, contrast,
// saturation, a crop frame and quarter turns. It closes with the edited photo as PNG of at most
// 5 MiB, with the very bytes it was given when nothing changed, or with nothing on back.
class PhotoEditScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxOutputBytes = 5'242'880;
    static constexpr int kDecodeWidth = 1600;
    static constexpr int kPanelHeight = 300;
    static inline const QString kTitle = QStringLiteral("Edit photo");
    static inline const QString kOpenFailed = QStringLiteral("Could not open this photo.");
    static inline const QString kSaveFailed = QStringLiteral("Could not save edits. Try again.");

    struct CropChoice {
        QString label;
        std::optional<double> ratio;
    };
    static QList<CropChoice> cropChoices();

    explicit PhotoEditScreen(QByteArray bytes, QWidget *parent = nullptr);
    ~PhotoEditScreen() override;

    // Pushes the page over `context`'s navigator and awaits it: the edited or unchanged bytes,
    // or nothing when the user went back.
    static QCoro::Task<std::optional<QByteArray>> open(const QWidget *context, QByteArray bytes);

    // The photo's first frame, decoded at most 1600 px wide (nothing enlarged), off the UI thread.
    QCoro::Task<> decode();
    // Closes with the edit, or with the input when nothing changed; one export at a time.
    QCoro::Task<> done();
    void reset();

    QRectF crop() const;
    ColorMatrix matrix() const;
    bool hasChanges() const;

    const QByteArray &bytes() const { return m_bytes; }
    const QImage &image() const { return m_image; }
    const QString &filter() const { return m_filter; }
    double intensity() const { return m_intensity; }
    double brightness() const { return m_brightness; }
    double contrast() const { return m_contrast; }
    double saturation() const { return m_saturation; }
    double cropZoom() const { return m_cropZoom; }
    double horizontal() const { return m_horizontal; }
    double vertical() const { return m_vertical; }
    std::optional<double> aspectRatio() const { return m_aspectRatio; }
    int quarterTurns() const { return m_quarterTurns; }
    bool isBusy() const;
    const std::optional<QString> &error() const { return m_error; }

    void setFilter(const QString &filter);
    void setIntensity(double value);
    void setBrightness(double value);
    void setContrast(double value);
    void setSaturation(double value);
    void setCropZoom(double value);
    void setHorizontal(double value);
    void setVertical(double value);
    void setAspectRatio(std::optional<double> ratio);
    // One more clockwise quarter turn; the fourth returns to none.
    void rotate();

    AppScaffold *scaffold() const { return m_scaffold; }
    PhotoPainter *preview() const { return m_preview; }
    QPushButton *resetButton() const { return m_resetButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    QToolButton *rotateButton() const { return m_rotateButton; }
    QComboBox *cropFrameBox() const { return m_cropBox; }
    QList<QToolButton *> filterChips() const { return m_chips; }
    // The slider of a row by its label ("Intensity", "Brightness", "Crop zoom", ...).
    QSlider *slider(const QString &label) const;
    // Whether a row is shown now (hidden rows: "Intensity", "Horizontal", "Vertical").
    bool isRowShown(const QString &label) const;

private:
    void buildControls(QWidget *panel);
    void refresh();
    void close(const QByteArray &result);

    QByteArray m_bytes;
    QImage m_image;
    QString m_filter = QStringLiteral("Original");
    double m_intensity = 1.0;
    double m_brightness = 0.0;
    double m_contrast = 1.0;
    double m_saturation = 1.0;
    double m_cropZoom = 1.0;
    double m_horizontal = 0.5;
    double m_vertical = 0.5;
    std::optional<double> m_aspectRatio;
    int m_quarterTurns = 0;
    std::optional<QString> m_error;

    AppScaffold *m_scaffold;
    // The export of the edit: the controls wait meanwhile.
    BusyAction *m_exporting;
    // The placeholder while the photo decodes, then the editor, or the sentence of a photo
    // that does not open.
    ScreenBase *m_body;
    QWidget *m_editor;
    PhotoPainter *m_preview;
    QLabel *m_message;
    QWidget *m_busyBar;
    QWidget *m_panel;
    QPushButton *m_resetButton;
    QPushButton *m_doneButton;
    QToolButton *m_rotateButton = nullptr;
    QComboBox *m_cropBox = nullptr;
    QList<QToolButton *> m_chips;
    struct SliderRow;
    QList<SliderRow *> m_rows;
};

} // namespace nestova
