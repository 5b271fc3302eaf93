/*
 * Carries a conversion's reports from the worker to the page's thread and hands them to the page's
 * handlers. Each report method copies its values into a lambda given to Post, which runs it
 * through UiPost with the page as context; there the handler is called if one is set. The Save-As
 * question is the one call that waits: off the page's thread it posts the dialog and blocks on a
 * condition variable until an answer arrives or EndQuestions ends all questions. The run settings
 * file is opened on first use and kept.
 */
#include "runharness.h"

#include <utility>

#include "converterapp.h"
#include "page.h"
#include "ui/filedialog.h"
#include "ui/uibridge.h"

namespace vc {

// A question on its way to the page; answered there, or given up by EndQuestions.
struct RunHarness::Question {
    bool answered = false;
    std::optional<std::string> answer;
};

RunHarness::RunHarness(CPage& page, Handlers handlers) : page_(page), handlers_(std::move(handlers)) {}

// Ends questions so that a worker still waiting in AskSaveAs wakes with no answer.
RunHarness::~RunHarness() { EndQuestions(); }

template <class F>
void RunHarness::Post(F fn) {
    // The page is the context: a report still queued when the page goes is dropped with it.
    ui::UiPost(&page_, std::move(fn));
}

void RunHarness::ReadLogSettings(const Settings& settings) {
    // No defaults are given here; logOn_ later counts as on only when it is exactly 1.
    logOn_ = settings.GetInt("log");
    logFolder_ = settings.GetText("logpath");
}

std::string RunHarness::DefaultLogFolder() { return CPage::DefaultLogFolderOf(theApp.settingsPath); }

Settings& RunHarness::RunSettings() {
    // Opened on first use and reused by every later run and by every ExistsPolicy call.
    if (!runSettings_) runSettings_ = std::make_unique<Settings>(theApp.settingsPath);
    return *runSettings_;
}

ISystemActions& RunHarness::SystemActions() {
    // Never a real action.
    struct NoActions : ISystemActions {
        void ShutdownSystem() override {}
        void StandbySystem() override {}
        void RestartSystem() override {}
        void LogOffUser() override {}
        void ExitProgram() override {}
        void OpenFolder(const std::string&) override {}
    };
    static NoActions none;
    // With no actions set on the app, the after-run actions go to the static object that does
    // nothing.
    return theApp.systemActions ? *theApp.systemActions : none;
}

void RunHarness::SetStatusText(int row, const std::string& text) {
    Post([this, row, text] {
        if (handlers_.rowStatus) handlers_.rowStatus(row, text);
    });
}

void RunHarness::SelectRow(int row) {
    Post([this, row] {
        if (handlers_.selectRow) handlers_.selectRow(row);
    });
}

void RunHarness::RowProcessed(int row, int processed, int type) {
    Post([this, row, processed, type] {
        if (handlers_.rowProcessed) handlers_.rowProcessed(row, processed, type);
    });
}

void RunHarness::SetStatusLine(const std::string& line) {
    Post([this, line] {
        if (handlers_.statusLine) handlers_.statusLine(line);
    });
}

void RunHarness::ReportBusy(bool busy) {
    Post([this, busy] {
        busy_ = busy;
        if (handlers_.busy) handlers_.busy(busy);
        SendConvertBusy(busy ? 1 : 0);
    });
}

std::optional<std::string> RunHarness::AskOnPage(const std::string& filter, const std::string& title) {
    // Keeps the part before the first '|': "Images (*.png)|*.png" gives "Images (*.png)"; a filter
    // with no '|' is kept whole.
    const std::string qtFilter = filter.substr(0, filter.find('|'));
    const QString chosen = ui::GetSaveFileName(&page_, QString::fromStdString(title), QString::fromStdString(qtFilter));
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<std::string> RunHarness::AskSaveAs(const std::string& filter, const std::string& title) {
    // On the page's thread the dialog runs directly; posting and then waiting there would never
    // end, because the post could not run while the thread waits.
    if (QThread::currentThread() == page_.thread()) return AskOnPage(filter, title);
    auto question = std::make_shared<Question>();
    {
        std::lock_guard lock(questionMutex_);
        // Checked before posting, so no dialog is queued once the page has ended its questions.
        if (questionsEnded_) return std::nullopt;
    }
    // The question is shared, so the posted lambda still has a live object to write into even
    // after the waiter has stopped waiting.
    Post([this, question, filter, title] {
        std::optional<std::string> answer = AskOnPage(filter, title);
        std::lock_guard lock(questionMutex_);
        question->answer = std::move(answer);
        question->answered = true;
        questionAnswered_.notify_all();
    });
    std::unique_lock lock(questionMutex_);
    // The predicate covers spurious wakeups and wakes the worker on either an answer or
    // EndQuestions.
    questionAnswered_.wait(lock, [&] { return question->answered || questionsEnded_; });
    // An answer that has arrived is returned even when questions have also ended.
    return question->answered ? question->answer : std::nullopt;
}

void RunHarness::EndQuestions() {
    {
        std::lock_guard lock(questionMutex_);
        // Set under the lock, so a waiter cannot check the flag and then miss the notify.
        questionsEnded_ = true;
    }
    questionAnswered_.notify_all();
}

}  // namespace vc
