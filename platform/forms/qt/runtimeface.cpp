// The runtime's toolkit part over Qt.

#include "forms/runtime.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

namespace forms {

std::string toSystemNarrow(std::string_view utf8)
{
    const QByteArray narrow = QFile::encodeName(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    return narrow.toStdString();
}

namespace face {

std::string programFolder()
{
    return QCoreApplication::applicationDirPath().toStdString();
}

void showRuntimeError(const std::string &title, const std::string &text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.exec();
}

void hideWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
}

void exitEventLoop(int exitCode)
{
    // Outside an event loop there is nothing to end, and asking would make
    // the next event loop return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(exitCode);
}

} // namespace face

} // namespace forms
