#pragma once

#include <QLabel>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace nestova {

// How a GroupLinkText lays out its text and what its links do instead of opening their pages.
struct GroupLinkTextOptions {
    std::optional<int> maxLines;
    Qt::Alignment textAlign = Qt::AlignLeft;
    std::function<void(QString token)> onGroupInvite;
    std::function<void(QString channelId)> onChannelLink;
    std::function<void(QString kind, QString id)> onListingLink;
};

// A text in which every group-invite, channel and public listing link of the site can be
// clicked (it opens the landing page, or the owner's handler when one is given), with a search
// text highlighted. Message bodies and captions use it.
class GroupLinkText : public QLabel {
    Q_OBJECT
public:
    enum class LinkKind { groupInvite, channel, listing };
    // One link of the last build: where it sits in the caption and what it points at.
    struct Link {
        LinkKind kind = LinkKind::channel;
        int start = 0;
        int length = 0;
        QString token;       // the invite token, the channel id or the listing id
        QString listingKind; // "stay", "market" or "store" for a listing
    };
    using Options = GroupLinkTextOptions;

    GroupLinkText(QString caption, QString searchQuery, Options options = {}, QWidget *parent = nullptr);

    const QString &caption() const { return m_caption; }
    const QString &searchQuery() const { return m_searchQuery; }
    // Marks another search text's occurrences (nothing to do when it is the same).
    void setSearchQuery(const QString &query);
    const QList<Link> &links() const { return m_links; }
    // Acts as a click on the link with this index of `links`.
    void activate(int index);

    // Opens `link` as a click would, from `context`'s navigator (or through the handlers).
    static void open(QWidget *context, const Link &link, const Options &options = {});
    // The links of the site in `caption`, left to right.
    static QList<Link> findLinks(const QString &caption);
    // Whether `text` holds at least one such link.
    static bool hasLinks(const QString &text);

protected:
    // Drops the links of the previous build.
    void clearRecognizers();
    void build();
    // Whether highlighted pieces outside links are drawn bold too.
    void setBoldHighlights(bool bold) { m_boldHighlights = bold; }

private:
    QString m_caption;
    QString m_searchQuery;
    Options m_options;
    QList<Link> m_links;
    bool m_boldHighlights = false;
};

} // namespace nestova
