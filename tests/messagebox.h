#pragma once

// What the run-time error report said: the tests answer its message box.

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

struct Report {
    QString title;
    QString text;
};

// Answers the next message box, noting what it said. It may open only once
// the event loop has gone round, so it is looked for again until it has.
inline void answerNextMessageBox(Report &report)
{
    QTimer::singleShot(0, [&report] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextMessageBox(report);
            return;
        }
        report.title = box->windowTitle();
        report.text = box->text();
        box->accept();
    });
}
