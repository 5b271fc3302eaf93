// The reference: a plain Qt window of the main window's size that loads nothing.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(773, 530);
    window.show();
    return app.exec();
}
