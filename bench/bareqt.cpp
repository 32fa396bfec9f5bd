// bareqt: the yardstick for Pratlux's start-up and memory: a Qt 6 Widgets
// program that shows one empty frameless 698 x 547 window, Pratlux's size,
// and does nothing else.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(698, 547);
    window.show();
    return application.exec();
}
