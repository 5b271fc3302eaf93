/*
 * Shows message boxes through one process-wide Script. While a MessageBoxScript is alive, Show
 * records the request and takes the next queued answer instead of opening a box; otherwise it runs
 * a real modal QMessageBox. The script's constructor resets the answers and the record, and its
 * destructor clears them and turns scripting off, each step under one mutex.
 */
#include "ui/messagebox.h"

#include <deque>
#include <mutex>

namespace vc::ui {

namespace {

struct Script {
    std::mutex mutex;
    bool active = false;
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<MessageBoxScript::Box> shown;
};

// A function-local static, so it is built on first use and every caller shares the same one.
Script& TheScript() {
    static Script script;
    return script;
}

}  // namespace

QMessageBox::StandardButton AppMessageBox::Show(QWidget* parent, const QString& text, const QString& title,
                                                QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) {
    {
        Script& s = TheScript();
        // The lock is dropped at the end of this block, before a real box opens, since exec() can
        // run for as long as the user waits.
        std::lock_guard lock(s.mutex);
        if (s.active) {
            QMessageBox::StandardButton answer = QMessageBox::NoButton;
            if (!s.answers.empty()) {
                answer = s.answers.front();
                s.answers.pop_front();
            }
            s.shown.push_back({text, title, icon, buttons, answer});
            return answer;
        }
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    QMessageBox::StandardButton answer = clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    // When no button counts as clicked, the escape button's answer is returned instead; the result
    // is NoButton only when the box has no escape button either.
    if (answer == QMessageBox::NoButton && box.escapeButton()) answer = box.standardButton(box.escapeButton());
    return answer;
}

MessageBoxScript::MessageBoxScript(std::initializer_list<QMessageBox::StandardButton> answers) {
    Script& s = TheScript();
    std::lock_guard lock(s.mutex);
    s.active = true;
    s.answers.assign(answers.begin(), answers.end());
    s.shown.clear();
}

MessageBoxScript::~MessageBoxScript() {
    Script& s = TheScript();
    std::lock_guard lock(s.mutex);
    s.active = false;
    s.answers.clear();
    s.shown.clear();
}

void MessageBoxScript::Add(QMessageBox::StandardButton answer) {
    Script& s = TheScript();
    std::lock_guard lock(s.mutex);
    s.answers.push_back(answer);
}

std::vector<MessageBoxScript::Box> MessageBoxScript::Shown() const {
    Script& s = TheScript();
    std::lock_guard lock(s.mutex);
    return s.shown;
}

int MessageBoxScript::Pending() const {
    Script& s = TheScript();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.answers.size());
}

}  // namespace vc::ui
