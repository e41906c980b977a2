/*
 * Shows a message text in a label with its campus links clickable and the search query
 * highlighted. `build` finds the links, stores them in `m_links` and writes markup whose hrefs
 * carry only an index into that list; a click goes back through `activate` to `open`, which calls
 * the matching callback or pushes a page on the navigator. Links and markup must therefore be
 * renewed together, which is why a changed query runs the whole of `build` again.
 */
#include "app/screens/chat/group_link_text.h"

#include <QColor>
#include <QFontMetrics>

#include "app/config/campus_palette.h"
#include "app/screens/chat/dm_search_text.h"
#include "app/screens/connect/channel_link_screen.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/screens/marketplace/listing_link_screen.h"
#include "app/utils/campus_links.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

const QString kLinkScheme = QStringLiteral("campus-link:");

// A piece of text with the query's occurrences highlighted, as markup.
QString highlighted(const QString &text, const QString &query, bool bold)
{
    QString html;
    int at = 0;
    const CampusPalette palette;
    // `name()` gives "#rrggbb", so any transparency in the palette's colours is dropped.
    const QString colours = QStringLiteral("color:%1; background-color:%2;")
                                .arg(QColor::fromRgba(palette.onTextMatch()).name(), QColor::fromRgba(palette.textMatch()).name());
    const QString style = bold ? QStringLiteral("font-weight:700; ") + colours : colours;
    // Cuts count units of the raw text, so each piece is escaped only after cutting. In "a<b" the
    // query "b" is cut at 2, while in the escaped "a&lt;b" it stands at 5. Escaping also keeps
    // typed markup from being read as markup.
    for (const SearchCut &cut : dmSearchCuts(text, query)) {
        html += text.mid(at, cut.start - at).toHtmlEscaped();
        html += QStringLiteral("<span style=\"") + style + QStringLiteral("\">") +
                text.mid(cut.start, cut.length).toHtmlEscaped() + QStringLiteral("</span>");
        at = cut.start + cut.length;
    }
    html += text.mid(at).toHtmlEscaped();
    return html;
}

} // namespace

QList<GroupLinkText::Link> GroupLinkText::findLinks(const QString &caption)
{
    QList<Link> links;
    QRegularExpressionMatchIterator it = campusMessageLinks().globalMatch(caption);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        Link link;
        link.start = int(match.capturedStart());
        link.length = int(match.capturedLength());
        // `capturedStart` is -1 for a named group that took no part in the match, which tells the
        // kinds of link apart. Whatever is neither an invite nor a channel is taken as a listing.
        if (match.capturedStart(kInviteTokenGroup) >= 0) {
            link.kind = LinkKind::groupInvite;
            link.token = match.captured(kInviteTokenGroup);
        } else if (match.capturedStart(kChannelIdGroup) >= 0) {
            link.kind = LinkKind::channel;
            link.token = match.captured(kChannelIdGroup);
        } else {
            link.kind = LinkKind::listing;
            link.listingKind = match.captured(kListingKindGroup);
            link.token = match.captured(kListingIdGroup);
        }
        links.append(link);
    }
    return links;
}

bool GroupLinkText::hasLinks(const QString &text)
{
    return campusMessageLinks().match(text).hasMatch();
}

GroupLinkText::GroupLinkText(QString caption, QString searchQuery, Options options, QWidget *parent)
    : QLabel(parent), m_caption(std::move(caption)), m_searchQuery(std::move(searchQuery)), m_options(std::move(options))
{
    setWordWrap(true);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setOpenExternalLinks(false);
    setAlignment(m_options.textAlign | Qt::AlignTop);
    connect(this, &QLabel::linkActivated, this, [this](const QString &href) {
        // An href with another scheme is ignored; the rest after the prefix is the link's index.
        if (href.startsWith(kLinkScheme))
            activate(href.mid(kLinkScheme.size()).toInt());
    });
    build();
}

void GroupLinkText::clearRecognizers()
{
    m_links.clear();
}

void GroupLinkText::build()
{
    clearRecognizers();
    m_links = findLinks(m_caption);
    // A query of spaces alone counts as none, so a caption without links stays plain text and is
    // shown exactly as typed.
    const QString query = m_searchQuery.trimmed().isEmpty() ? QString() : m_searchQuery;
    if (m_links.isEmpty() && query.isEmpty()) {
        setTextFormat(Qt::PlainText);
        setText(m_caption);
    } else {
        QString html;
        int at = 0;
        // The text before, inside and after each link is searched separately, so an occurrence
        // that crosses a link's edge is not highlighted. For a link at 4 with length 10 the pieces
        // are 0 to 4, 4 to 14 and the rest from 14.
        for (int i = 0; i < m_links.size(); ++i) {
            const Link &link = m_links.at(i);
            html += highlighted(m_caption.mid(at, link.start - at), query, m_boldHighlights);
            // A link's pieces are all bold and underlined, highlighted or not.
            html += QStringLiteral("<a href=\"") + kLinkScheme + QString::number(i) +
                    QStringLiteral("\" style=\"font-weight:700; text-decoration:underline; color:inherit;\">") +
                    highlighted(m_caption.mid(link.start, link.length), query, false) + QStringLiteral("</a>");
            at = link.start + link.length;
        }
        html += highlighted(m_caption.mid(at), query, m_boldHighlights);
        // Rich text treats a newline as a space. The markup added above contains none, so only the
        // caption's own line breaks are replaced.
        html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        setTextFormat(Qt::RichText);
        setText(html);
    }
    // The limit is a height, taken from the label's font at the time of the build: 3 lines with a
    // spacing of 17 give 51 px. A limit of 0 or less still leaves one line.
    if (m_options.maxLines)
        setMaximumHeight(QFontMetrics(font()).lineSpacing() * std::max(1, *m_options.maxLines));
}

void GroupLinkText::setSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    build();
}

void GroupLinkText::activate(int index)
{
    // The index comes from an href, so it is checked against the current links before use.
    if (index >= 0 && index < m_links.size())
        open(this, m_links.at(index), m_options);
}

void GroupLinkText::open(QWidget *context, const Link &link, const Options &options)
{
    QWidget *page = nullptr;
    QString name;
    switch (link.kind) {
    case LinkKind::listing:
        // A callback replaces the navigation altogether: it returns before a page is created, so
        // it also works where there is no navigator.
        if (options.onListingLink)
            return options.onListingLink(link.listingKind, link.token);
        page = new ListingLinkScreen(link.listingKind, link.token);
        name = QStringLiteral("ListingLinkScreen");
        break;
    case LinkKind::channel:
        if (options.onChannelLink)
            return options.onChannelLink(link.token);
        page = new ChannelLinkScreen(link.token);
        name = QStringLiteral("ChannelLinkScreen");
        break;
    case LinkKind::groupInvite:
        if (options.onGroupInvite)
            return options.onGroupInvite(link.token);
        page = new GroupJoinScreen(link.token);
        name = QStringLiteral("GroupJoinScreen");
        break;
    }
    Navigator *navigator = Navigator::of(context);
    if (!navigator) {
        // No navigator has taken the page, so it has to be deleted here or it would leak.
        delete page;
        return;
    }
    // The route is passed as a parameter and so lives in the coroutine's own frame; a capture
    // would die with the temporary lambda while the coroutine is still waiting. The route's result
    // is discarded.
    startDetached([](QCoro::Task<QVariant> route) -> QCoro::Task<> { co_await std::move(route); }(
        navigator->push(page, name)));
}

} // namespace nestova
