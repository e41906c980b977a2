#include "app/screens/connect/channel_link_screen.h"

namespace nestova {

ChannelLinkScreen::ChannelLinkScreen(QString channelId, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Campus channel"),
                      QStringLiteral("This link opens the campus channel %1. Channels are not available in this build yet.")
                          .arg(channelId),
                      parent),
      m_channelId(std::move(channelId))
{
    setObjectName(QStringLiteral("channelLinkScreen"));
}

} // namespace nestova
