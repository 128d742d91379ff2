// The modal presenter: scripted answers, the headless fallback and the common questions.
#include <gtest/gtest.h>

#include <QApplication>
#include <sstream>

#include "platform/gui/presenter.h"

namespace velt {
namespace {

class PresenterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_presenter";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

TEST_F(PresenterTest, OffscreenHasNoDisplayAndAnswersWithDefault) {
    EXPECT_FALSE(HaveDisplay());
    bool shown = false;
    TModalQuestion q;
    q.Title = "Confirm";
    q.Text = "Overwrite?";
    q.Choices = {{mrYes, "&Yes"}, {mrNo, "&No"}};
    q.DefaultResult = mrNo;
    q.ShowWindow = [&] {
        shown = true;
        return TModalAnswer{mrYes, {}};
    };
    EXPECT_EQ(AskModal(q).Result, mrNo);
    EXPECT_FALSE(shown);
    std::ostringstream out;
    WriteQuestion(out, q, AnswerWithDefault(q));
    EXPECT_EQ(out.str(), "=== Confirm ===\nOverwrite?\n[Yes No] -> No\n");
}

TEST_F(PresenterTest, ScriptedPresenterRecordsAndRestores) {
    {
        TScriptedPresenter outer;
        {
            TScriptedPresenter inner;
            inner.Answers.push_back({mrOk, "00FF00"});
            TColor c = 0x0000FF;
            EXPECT_TRUE(AskColor(c, "Pick"));
            EXPECT_EQ(c, 0x00FF00);
            ASSERT_EQ(inner.Questions.size(), 1u);
            EXPECT_EQ(inner.Questions[0].Kind, qkColor);
            EXPECT_EQ(inner.Questions[0].Value, "0000FF");
        }
        std::string dir = "/old";
        outer.Answers.push_back({mrCancel, ""});
        EXPECT_FALSE(AskFolder(dir, "Folder"));
        EXPECT_EQ(dir, "/old");
        EXPECT_EQ(outer.Questions.size(), 1u);
    }
    // Back to the window presenter: headless answers keep the initial values.
    TColor c = 0x123456;
    EXPECT_TRUE(AskColor(c));
    EXPECT_EQ(c, 0x123456);
    // A folder is never chosen without a user: the headless answer is Cancel.
    std::string dir = "/work";
    EXPECT_FALSE(AskFolder(dir, "Folder"));
    EXPECT_EQ(dir, "/work");
}

TEST_F(PresenterTest, SaveDialogIsNeverAnsweredHeadless) {
    std::string path = "/data/out.txt";
    EXPECT_FALSE(AskSaveFileName(path, "Save", "Text (*.txt)|*.txt", "txt"));
    EXPECT_EQ(path, "/data/out.txt");
    TScriptedPresenter p;
    p.Answers.push_back({mrOk, "/data/new.txt"});
    EXPECT_TRUE(AskSaveFileName(path, "Save", "Text (*.txt)|*.txt", "txt"));
    EXPECT_EQ(path, "/data/new.txt");
    EXPECT_EQ(p.Questions[0].Filter, "Text (*.txt)|*.txt");
    EXPECT_EQ(p.Questions[0].DefaultExt, "txt");
}

TEST_F(PresenterTest, BadColourAnswerChangesNothing) {
    TScriptedPresenter p;
    p.Answers.push_back({mrOk, "zz"});
    p.Answers.push_back({mrOk, "1000000"});
    TColor c = 5;
    EXPECT_FALSE(AskColor(c));
    EXPECT_FALSE(AskColor(c));
    EXPECT_EQ(c, 5);
}

}  // namespace
}  // namespace velt
