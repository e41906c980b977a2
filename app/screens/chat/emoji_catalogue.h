#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace nestova {

// The emoji of the reaction picker, read from the system's Unicode emoji test file: the
// fully-qualified emoji in the file's order, sorted into the picker's categories, each with
// its lower-case name for the search and its skin-tone variants.
class EmojiCatalogue {
public:
    static constexpr const char *kSystemFile = "/usr/share/unicode/emoji/emoji-test.txt";

    // The picker's categories in the order of the category bar (recents come before them).
    enum class Category { smileys, animals, food, activities, travel, objects, symbols, flags };
    static constexpr int kCategoryCount = 8;

    struct Emoji {
        QString text;
        QString name; // lower case
        Category category = Category::smileys;
        QStringList skinTones; // the variants with one skin-tone modifier, lightest first
    };

    // Parses the text of an emoji test file; lines it does not understand are skipped.
    static EmojiCatalogue parse(const QByteArray &text);
    // The system's catalogue, read once (empty when the file is missing).
    static const EmojiCatalogue &system();

    const QList<Emoji> &all() const { return m_all; }
    QList<const Emoji *> inCategory(Category category) const;
    // The emoji whose names hold every word of `query` (case ignored), in catalogue order; none
    // for a blank query.
    QList<const Emoji *> search(const QString &query) const;

private:
    QList<Emoji> m_all;
};

// The picker's geometry: the sheet's height for a window `windowHeight` high with an on-screen
// keyboard `keyboardHeight` high, and the grid's columns for a window `windowWidth` wide.
int reactionPickerHeight(int windowHeight, int keyboardHeight = 0);
int reactionPickerColumns(int windowWidth);

// The recently chosen reaction emoji, newest first, kept in the preferences.
class EmojiRecents {
public:
    static constexpr int kMax = 28;
    static inline const QString kKey = QStringLiteral("reactionEmojiRecents");
    static inline const QString kEmptyText = QStringLiteral("No Recents");

    static QStringList read();
    // Puts `emoji` first (once) and keeps at most 28.
    static void add(const QString &emoji);
};

} // namespace nestova
