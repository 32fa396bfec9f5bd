// A failure while the window is being built ends the program with the
// standard run-time error report, as a failure in a handler does.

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
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("report");
    QTest::newRow("handler for nothing")
        << "bind" << "Pratlux\nRun-time error '1004':\n\nno event of the window is named Command9_Click\n";
    QTest::newRow("missing control") << "control" << "Pratlux\nRun-time error '424':\n\nObject required\n";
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
