/*
 * Turns an emoji test file into a searchable list for the reaction picker, works out the picker's
 * size and keeps the recently used emoji. Parsing is a single pass in which a group header sets
 * the category for the lines after it, and skin-tone variants are attached to a base emoji that
 * came earlier. Lookups return pointers into the parsed list, in file order. The recents are
 * stored as a JSON array in one preference and are read and rewritten on each addition.
 */
#include "app/screens/chat/emoji_catalogue.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

std::optional<EmojiCatalogue::Category> categoryOfGroup(const QByteArray &group)
{
    using C = EmojiCatalogue::Category;
    if (group == "Smileys & Emotion" || group == "People & Body")
        return C::smileys;
    if (group == "Animals & Nature")
        return C::animals;
    if (group == "Food & Drink")
        return C::food;
    if (group == "Activities")
        return C::activities;
    if (group == "Travel & Places")
        return C::travel;
    if (group == "Objects")
        return C::objects;
    if (group == "Symbols")
        return C::symbols;
    if (group == "Flags")
        return C::flags;
    return std::nullopt; // "Component": the bare modifiers are not reactions
}

bool isSkinTone(uint codepoint)
{
    return codepoint >= 0x1F3FB && codepoint <= 0x1F3FF;
}

} // namespace

EmojiCatalogue EmojiCatalogue::parse(const QByteArray &text)
{
    EmojiCatalogue catalogue;
    std::optional<Category> category;
    // The index of each base emoji by its code points without skin tones.
    QHash<QString, qsizetype> bases;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith("# group:")) {
            // A group without a category clears `category`, so its lines are skipped until the
            // next known group. Subgroup headers do not match this prefix and fall through to the
            // comment check below.
            category = categoryOfGroup(line.sliced(8).trimmed());
            continue;
        }
        if (line.isEmpty() || line.startsWith('#') || !category)
            continue;
        const qsizetype semicolon = line.indexOf(';');
        const qsizetype hash = line.indexOf('#');
        // A missing '#' gives -1 and fails this test too, so the slices below always have valid
        // bounds.
        if (semicolon < 0 || hash < semicolon)
            continue;
        if (line.sliced(semicolon + 1, hash - semicolon - 1).trimmed() != "fully-qualified")
            continue;
        QList<uint> codepoints;
        bool ok = true;
        for (const QByteArray &part : line.first(semicolon).trimmed().split(' ')) {
            if (part.isEmpty())
                continue;
            const uint value = part.toUInt(&ok, 16);
            if (!ok || value > 0x10FFFF)
                break;
            codepoints << value;
        }
        if (!ok || codepoints.isEmpty())
            continue;
        // "# 😀 E1.0 grinning face": the name follows the version.
        const QString comment = QString::fromUtf8(line.sliced(hash + 1)).trimmed();
        // In "😀 E1.0 grinning face" the emoji takes two units, so " E" is at 2, the next space at
        // 7 and the name starts at 8. Without a version the name stays empty: the emoji still
        // appears in its category, but no search finds it.
        const qsizetype version = comment.indexOf(QLatin1String(" E"));
        const qsizetype nameStart = version < 0 ? -1 : comment.indexOf(QLatin1Char(' '), version + 2);
        const QString name = nameStart < 0 ? QString() : comment.sliced(nameStart + 1).trimmed().toLower();
        QString emoji;
        QString baseKey;
        int tones = 0;
        for (uint codepoint : std::as_const(codepoints)) {
            emoji += QString::fromUcs4(reinterpret_cast<const char32_t *>(&codepoint), 1);
            if (isSkinTone(codepoint))
                ++tones;
            else
                baseKey += QString::number(codepoint, 16) + QLatin1Char(' ');
        }
        if (tones == 1) {
            // A variant: it goes with its base emoji (with or without the presentation selector).
            auto found = bases.constFind(baseKey);
            // The raised index finger is listed as 261D FE0F, but its variant as 261D 1F3FB, which
            // leaves the key "261d ". The second lookup adds the selector and finds the base. A
            // variant whose base has not been read yet is dropped.
            if (found == bases.constEnd())
                found = bases.constFind(baseKey + QStringLiteral("fe0f "));
            if (found != bases.constEnd())
                catalogue.m_all[*found].skinTones << emoji;
            continue;
        }
        if (tones > 1)
            continue; // pairs of people with two tones: only their base form is offered
        // The size before the append is the new entry's index. An index stays right when the list
        // grows and moves its elements; a pointer would not.
        bases.insert(baseKey, catalogue.m_all.size());
        catalogue.m_all.append(Emoji{emoji, name, *category, {}});
    }
    return catalogue;
}

const EmojiCatalogue &EmojiCatalogue::system()
{
    // Initialised on the first call and kept until exit, so a file that could not be opened then
    // is not tried again.
    static const EmojiCatalogue catalogue = [] {
        QFile file(QString::fromLatin1(kSystemFile));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("The emoji list %s could not be read; the picker shows no emoji", kSystemFile);
            return EmojiCatalogue();
        }
        return parse(file.readAll());
    }();
    return catalogue;
}

// The pointers lead into `m_all` and hold only while this catalogue lives unchanged; do not call
// it on a temporary.
QList<const EmojiCatalogue::Emoji *> EmojiCatalogue::inCategory(Category category) const
{
    QList<const Emoji *> out;
    for (const Emoji &emoji : m_all)
        if (emoji.category == category)
            out << &emoji;
    return out;
}

QList<const EmojiCatalogue::Emoji *> EmojiCatalogue::search(const QString &query) const
{
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<const Emoji *> out;
    if (words.isEmpty())
        return out;
    // Words match as parts of the name and in any order, so "fa grin" finds "grinning face".
    for (const Emoji &emoji : m_all)
        if (std::all_of(words.begin(), words.end(), [&](const QString &word) { return emoji.name.contains(word); }))
            out << &emoji;
    return out;
}

int reactionPickerHeight(int windowHeight, int keyboardHeight)
{
    // A window of 800 with a keyboard of 300 leaves 500, giving a height of 325; without the
    // keyboard 520 is cut to 420. A negative keyboard height counts as none.
    const double available = std::max(0, windowHeight - std::max(0, keyboardHeight)) * 0.65;
    return int(std::clamp(available, 180.0, 420.0));
}

int reactionPickerColumns(int windowWidth)
{
    // One column per 48 px, rounded down: 400 px gives 8 columns, while 200 px would give 4 and is
    // raised to 5.
    return std::clamp(std::max(0, windowWidth) / 48, 5, 10);
}

QStringList EmojiRecents::read()
{
    const QJsonArray stored = QJsonDocument::fromJson(platform<Preferences>().value(kKey).toString().toUtf8()).array();
    QStringList out;
    // A missing or malformed value parses to an empty array. Entries that are not strings, empty
    // ones, repeats and those beyond `kMax` are left out, so callers can rely on a clean list.
    for (const QJsonValue &value : stored)
        if (value.isString() && !value.toString().isEmpty() && !out.contains(value.toString()) && out.size() < kMax)
            out << value.toString();
    return out;
}

void EmojiRecents::add(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    QStringList recents = read();
    // Removing before prepending moves a known emoji to the front instead of listing it twice;
    // when the list is full, a new one pushes out the oldest.
    recents.removeAll(emoji);
    recents.prepend(emoji);
    while (recents.size() > kMax)
        recents.removeLast();
    platform<Preferences>().setValue(kKey, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(recents))
                                                                  .toJson(QJsonDocument::Compact)));
}

} // namespace nestova
