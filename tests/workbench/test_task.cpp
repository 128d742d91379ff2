// Long work off the GUI thread: the end is reported through the callback (no event loop
// of its own), with the work's exception as the error; a cancelled work says so; nothing is
// reported once the parent is gone.
#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "wb_test_util.h"
#include "workbench/wb_task.h"

namespace velt {
namespace {

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TWbTestEnvironment);

struct TEnd {
    int Calls = 0;
    bool Completed = false;
    std::string Error;
};

TWbWorkDone Record(TEnd& end) {
    return [&end](bool completed, const std::string& error) {
        ++end.Calls;
        end.Completed = completed;
        end.Error = error;
    };
}

TEST(LongWork, ReturnsAtOnceAndReportsTheEnd) {
    QWidget parent;
    auto result = std::make_shared<int>(0);
    TEnd end;
    StartLongWork(
        &parent, "adding",
        [result](TWbProgress& p) {
            for (int i = 1; i <= 100; ++i) {
                *result += i;
                p.SetPercent(i);
            }
        },
        Record(end));
    EXPECT_EQ(RunningLongWorks(), 1);
    ASSERT_TRUE(WaitForLongWork());
    EXPECT_EQ(end.Calls, 1);
    EXPECT_TRUE(end.Completed);
    EXPECT_EQ(end.Error, "");
    EXPECT_EQ(*result, 5050);
}

TEST(LongWork, AnExceptionIsTheError) {
    QWidget parent;
    TEnd end;
    StartLongWork(
        &parent, "failing", [](TWbProgress&) { throw std::runtime_error("disk full"); },
        Record(end));
    ASSERT_TRUE(WaitForLongWork());
    EXPECT_EQ(end.Calls, 1);
    EXPECT_TRUE(end.Completed);
    EXPECT_EQ(end.Error, "disk full");
}

TEST(LongWork, CancelledFromTheDialog) {
    QWidget parent;
    auto gate = std::make_shared<TGate>();
    auto sawCancel = std::make_shared<bool>(false);
    TEnd end;
    StartLongWork(
        &parent, "waiting",
        [gate, sawCancel](TWbProgress& p) {
            gate->Wait();
            *sawCancel = p.Cancelled();
        },
        Record(end));
    auto* dlg = parent.findChild<QProgressDialog*>("WbProgress");
    ASSERT_NE(dlg, nullptr);
    auto* button = dlg->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    gate->Release();
    ASSERT_TRUE(WaitForLongWork());
    EXPECT_TRUE(*sawCancel) << "the work is told";
    EXPECT_EQ(end.Calls, 1);
    EXPECT_FALSE(end.Completed);
}

// When done runs, the progress dialog is hidden already: done may close the window, and a
// dialog still on screen would keep the application running.
TEST(LongWork, TheDialogIsHiddenWhenDoneRuns) {
    QWidget parent;
    parent.show();
    auto gate = std::make_shared<TGate>();
    bool dialogShown = true;
    int calls = 0;
    StartLongWork(
        &parent, "waiting", [gate](TWbProgress&) { gate->Wait(); },
        [&](bool, const std::string&) {
            ++calls;
            auto* d = parent.findChild<QProgressDialog*>("WbProgress");
            dialogShown = d && d->isVisible();
        });
    auto* dlg = parent.findChild<QProgressDialog*>("WbProgress");
    ASSERT_NE(dlg, nullptr);
    dlg->show();  // as after its minimum duration
    gate->Release();
    ASSERT_TRUE(WaitForLongWork());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(dialogShown);
}

TEST(LongWork, NothingIsReportedOnceTheParentIsGone) {
    auto parent = std::make_unique<QWidget>();
    auto gate = std::make_shared<TGate>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    TEnd end;
    StartLongWork(
        parent.get(), "waiting",
        [gate, ended](TWbProgress&) {
            gate->Wait();
            *ended = true;
        },
        Record(end));
    parent.reset();
    EXPECT_EQ(RunningLongWorks(), 0);
    gate->Release();
    ASSERT_TRUE(WaitUntil([&] { return ended->load(); }));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(end.Calls, 0);
}

}  // namespace
}  // namespace velt
