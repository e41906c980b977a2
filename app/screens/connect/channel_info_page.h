#pragma once

#include <QJsonObject>
#include <QWidget>
#include <memory>

namespace nestova {

class SocialApi;

// The "Channel info" page of a channel: picture, name, followers, description and the entries
// that manage the channel. It only reports the chosen entry as its result ("questions",
// "share_link", "follow", "admins", "spillbox", "edit", "delete"); the channel screen carries
// it out once the page has closed. It reads the values it is given once.
class ChannelInfoPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 680;
    static constexpr int kPictureSize = 96;

    struct Inputs {
        QJsonObject channel;
        bool canAdmin = false;
        bool isCreator = false;
        int pendingQuestions = 0;
        int pendingSpills = 0;
        std::shared_ptr<SocialApi> social; // for the safety menu
    };

    explicit ChannelInfoPage(Inputs inputs, QWidget *parent = nullptr);

    // The texts of the entries, in order (for the walk and the tests).
    QStringList entryTexts() const;

private:
    Inputs m_inputs;
};

} // namespace nestova
