#pragma once

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The landing page of a channel link. This build cannot show channels yet: the page names the
// channel the link points at.
class ChannelLinkScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ChannelLinkScreen(QString channelId, QWidget *parent = nullptr);

    const QString &channelId() const { return m_channelId; }

private:
    QString m_channelId;
};

} // namespace nestova
