// A failure while the window is being built, or on the thread that prepares
// its fonts and pictures, ends the program with the standard run-time error
// report, as a failure in a handler does.

#include "helpers/startfailures.h"

#include <QProcess>
#include <QTest>

class TestStartFailure : public QObject {
    Q_OBJECT
private slots:
    void reported_data();
    void reported();
};

void TestStartFailure::reported_data()
{
    addStartFailureRows();
}

void TestStartFailure::reported()
{
    QFETCH(QString, failure);
    QFETCH(QString, report);
    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.start(QStringLiteral(PRATLUX_STARTFAILURE), {failure});
    QVERIFY2(program.waitForFinished(60000), "the program did not end after its report");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), report);
}

QTEST_GUILESS_MAIN(TestStartFailure)
#include "tst_startfailure.moc"
