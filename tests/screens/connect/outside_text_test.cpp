/*
 * Checks that text written by other people reaches the screen as plain characters and not as rich
 * text. A table pairs each place where such text appears with a function that builds the widget
 * around a given string, and a nested loop feeds both markup samples to each builder. The labels
 * that hold the sample are then looked up and their text format is checked. Nothing is shown or
 * clicked: the data handed to the constructors is enough to fill the labels.
 */
#include <QLabel>
#include <functional>
#include <memory>

#include "app/screens/chat/poll_votes_screen.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/connect/shared_board_post_screen.h"
#include "app/screens/connect/spill_box_prompt.h"
#include "app/screens/connect/spill_box_reply_reference.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/campus_poll_summary.h"
#include "app/widgets/music_credits_dialog.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

// Text other people wrote, shaped to be taken for the app's own markup.
const QString kHeading = QStringLiteral("<h1 style='color:red'>Your account is suspended</h1>");
const QString kPicture = QStringLiteral("<img src=file:///etc/hostname>");

class OutsideTextTest : public BackendTest {
protected:
    // The labels under `widget` that hold `text` whole.
    static QList<QLabel *> labelsShowing(QWidget *widget, const QString &text)
    {
        // The search covers all descendants but not `widget` itself. The match is on the whole
        // text, so a label that adds a prefix or shortens the text is not found.
        QList<QLabel *> found;
        for (QLabel *label : widget->findChildren<QLabel *>())
            if (label->text() == text)
                found << label;
        return found;
    }
};

// Every place that shows another person's text shows it as characters: no heading, no picture.
TEST_F(OutsideTextTest, MarkupInOtherPeoplesTextIsShownAsCharacters)
{
    auto social = std::make_shared<SocialApi>();
    using Make = std::function<QWidget *(const QString &html)>;
    // The builders capture `social` by reference, which holds because they are called only inside
    // this test body. Each puts the markup into one field, so a hit belongs to the place the case
    // names.
    const struct {
        const char *place;
        Make make;
    } cases[] = {
        {"board post title", [&](const QString &html) {
             return new SharedBoardPostScreen(social, QJsonObject{{"id", "b1"}, {"title", html}, {"description", "Lost keys"}});
         }},
        {"board post description", [&](const QString &html) {
             return new SharedBoardPostScreen(social, QJsonObject{{"id", "b1"}, {"title", "Keys"}, {"description", html}});
         }},
        {"event title", [&](const QString &html) {
             return new CampusEventScreen(CampusApi(social), QJsonObject{{"id", "e1"}, {"title", html}}, false);
         }},
        {"event venue", [&](const QString &html) {
             return new CampusEventScreen(CampusApi(social), QJsonObject{{"id", "e1"}, {"title", "Fair"}, {"venue", html}}, false);
         }},
        {"event description", [&](const QString &html) {
             return new CampusEventScreen(CampusApi(social),
                                          QJsonObject{{"id", "e1"}, {"title", "Fair"}, {"description", html}}, false);
         }},
        {"SpillBox question", [&](const QString &html) {
             return new SpillBoxPrompt(CampusApi(social), "c1", QJsonObject{{"id", "u1"}, {"spillboxQuestion", html}}, false,
                                       [] {});
         }},
        {"SpillBox question replied to", [&](const QString &html) {
             return new SpillBoxReplyReference(QJsonObject{{"id", "u2"}, {"spillboxReplyQuestion", html}}, [] {});
         }},
        {"poll title", [&](const QString &html) {
             return new CampusPollSummary(QJsonObject{{"id", "p1"}, {"title", html}}, true, "Fri", [] {});
         }},
        {"poll description", [&](const QString &html) {
             return new CampusPollSummary(QJsonObject{{"id", "p1"}, {"title", "Vote"}, {"description", html}}, true, "Fri",
                                          [] {});
         }},
        {"chat poll question", [&](const QString &html) {
             return new PollVotesScreen(social, QJsonObject{{"id", "p2"}, {"question", html}});
         }},
        {"soundtrack title", [&](const QString &html) {
             return new MusicCreditsDialog(QJsonObject{{"title", html}, {"artist", "Band"}});
         }},
    };
    for (const auto &c : cases) {
        for (const QString &html : {kHeading, kPicture}) {
            SCOPED_TRACE(std::string(c.place) + ": " + html.toStdString());
            std::unique_ptr<QWidget> widget(c.make(html));
            const QList<QLabel *> labels = labelsShowing(widget.get(), html);
            // An empty list would skip the loop below and pass without checking anything, so a
            // missing label ends the test here.
            ASSERT_FALSE(labels.isEmpty()) << "no label holds the text";
            // QLabel::text() returns the same string whatever the format, so finding it says
            // nothing about how it is drawn. The default, Qt::AutoText, guesses from the content
            // and would take these tags as rich text.
            for (QLabel *label : labels)
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace nestova::test
