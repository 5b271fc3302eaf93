// Message boxes, with answers scripted in tests.
//
//     if (vc::ui::AppMessageBox::Show(this, "确定要清除列表吗？", "Vellumcast", QMessageBox::Warning,
//                                      QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) return;
//
// In a test, a MessageBoxScript answers every box shown while it lives, in order, without
// showing anything, and records what was asked.
#pragma once

#include <QMessageBox>
#include <QString>

#include <initializer_list>
#include <vector>

class QWidget;

namespace vc::ui {

class AppMessageBox {
public:
    // Modal on the UI thread (use UiCall from a worker); the button pressed, or the escape
    // button's answer when the box is closed otherwise.
    static QMessageBox::StandardButton Show(QWidget* parent, const QString& text, const QString& title,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

class MessageBoxScript {
public:
    struct Box {
        QString text;
        QString title;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
    };

    // Answers in order; once they run out, every further box answers NoButton.
    explicit MessageBoxScript(std::initializer_list<QMessageBox::StandardButton> answers = {});
    ~MessageBoxScript();
    MessageBoxScript(const MessageBoxScript&) = delete;
    MessageBoxScript& operator=(const MessageBoxScript&) = delete;

    void Add(QMessageBox::StandardButton answer);
    // Every box asked so far, with the answer it got.
    std::vector<Box> Shown() const;
    // Answers not used yet.
    int Pending() const;
};

}  // namespace vc::ui
