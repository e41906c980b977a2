#pragma once

#include <QRgb>
#include <optional>

#include "engine/theme/material_theme.h"

class QWidget;

namespace nestova {

// The four colours that screens use for borders, secondary text, bars and selections, read from
// the theme in force at a place in the widget tree: the catalogue theme's roles when that theme
// came from the catalogue, fixed house colours otherwise.
class CampusPalette {
public:
    static CampusPalette of(const QWidget *context);
    static CampusPalette fromTheme(const MaterialTheme &theme);

    bool isDark = false;
    std::optional<MaterialTheme> catalogueTheme;

    QRgb border() const;
    QRgb muted() const;
    QRgb chrome() const;
    QRgb selected() const;
    // Secondary text and icons on the chrome (the unselected tabs of the rail and the bottom
    // bar): the muted colour, taken toward the text colour as far as the chrome's tint needs
    // for 4.5:1.
    QRgb mutedOnChrome() const;

    // The brand's violet as text, icons and marks drawn on the theme's own surfaces (the shell's
    // selected tab): the violet itself on light themes; on dark ones, where it hardly shows, the
    // pale violet of the dark theme.
    QRgb accentOnSurface() const;
    // The wordmark's two colours on the theme's surfaces: violet and dark blue on light themes,
    // pale violet and pale blue on dark ones.
    QRgb wordmarkLeading() const;
    QRgb wordmarkTrailing() const;

    // Roles that keep one colour whatever the theme, for what is always drawn the same way.
    // The brand's violet, as a fill under onAccent (the brand's own buttons, circles and ticks).
    QRgb accent() const;
    QRgb onAccent() const; // text and icons on the accent
    // Behind photos and videos shown full screen, and the text and icons drawn on them.
    QRgb mediaBackdrop() const;
    QRgb photoBackdrop() const; // the near-black navy of the photo pages
    QRgb onMedia() const;
    // On the media backdrop: an action that removes (a photo from the ones to send), and the
    // frame of the thumbnail in view.
    QRgb destructiveOnMedia() const;
    QRgb currentOnMedia() const;
    // The tile that stands for an image that could not be decoded, its icon, and the icon and
    // words of a photo of a post that did not load.
    QRgb brokenImageTile() const;
    QRgb brokenImageIcon() const;
    QRgb brokenImageText() const;
    // Translucent black over photos and videos, under onMedia: the round buttons and handles on
    // a photo, and the band behind a caption.
    QRgb mediaScrim() const;
    // The pill with the page count ("2 / 5") over a post's photos.
    QRgb mediaCountPill() const;
    // A photo tile being edited: the shade behind it until its picture shows, and the round
    // buttons on its corners.
    QRgb photoTileBackdrop() const;
    QRgb photoTileButton() const;
    // The short bar at the top of a sheet that shows it can be dragged: grey on the chat's
    // sheets, which read on light and dark alike, and pale on the dark sheets over media.
    QRgb sheetHandle() const;
    QRgb sheetHandleOnMedia() const;
    // The square behind a thumbnail on the media backdrop, seen until (and around) its image.
    QRgb mediaTile() const;
    // Found text: every match, the match in focus, and the text drawn on either.
    QRgb searchMatch() const;
    QRgb currentSearchMatch() const;
    QRgb onSearchMatch() const;
    // The query found in a message's text with links (amber), and the text drawn on it.
    QRgb textMatch() const;
    QRgb onTextMatch() const;
    // The pill with a count on an icon (pending stays), and its figure.
    QRgb countBadge() const;
    QRgb onCountBadge() const;
    // The dot that asks for attention on a row or an icon (a verification to look at).
    QRgb attentionDot() const;
    // The mark after the name of a verified account.
    QRgb verified() const;
    // The icon and words of a check that failed or was refused, beside the field it checked.
    QRgb checkFailed() const;
    // A stay's photo before (or instead of) its picture: the pale lavender area and its grey
    // building icon.
    QRgb stayPhotoPlaceholder() const;
    QRgb stayPhotoIcon() const;
    // The round button over a card's photo that holds the heart, and the heart of a saved place.
    QRgb heartButton() const;
    QRgb savedHeart() const;
    // The outline heart of a place not saved, dark on the white button in every theme.
    QRgb heartOutline() const;
    // The note that a place's availability was not confirmed recently.
    QRgb staleNotice() const;
    // The stars of ratings (amber 700 in every theme).
    QRgb ratingStar() const;
    // Chats: the user's own bubbles (dark in every theme), the text of others' bubbles, the
    // "read" tick, the voice-recording controls, and the confirming "Send recording" button.
    QRgb ownBubble() const;
    QRgb ownBubbleLink() const; // a link in an own bubble: pale lavender, apart from the white text
    QRgb othersBubbleText() const;
    QRgb onOwnBubble() const; // text and icons drawn straight on an own bubble
    // The faint edge of the bar of quick reactions over a message.
    QRgb reactionBarEdge() const;
    QRgb readTick() const;
    QRgb recordingRed() const;
    QRgb sendGreen() const;
    QRgb completedOrder() const; // the teal of a completed order or booking
};

} // namespace nestova
