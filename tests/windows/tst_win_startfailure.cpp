// A failure while the window is being built, or on the thread that prepares
// its fonts and pictures, ends the Windows build with the run-time error
// report too: startfailure.exe, built with it, under Wine.

#include "wine.h"

#include "../helpers/startfailures.h"

#include <QTest>

using namespace e2e;

class TestWinStartFailure : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void reported_data();
    void reported();

private:
    wine::Prefix m_prefix;
    Desktop m_desktop;
};

void TestWinStartFailure::initTestCase()
{
    QString error = m_prefix.open();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestWinStartFailure::cleanup()
{
    m_prefix.endAll();
}

void TestWinStartFailure::reported_data()
{
    addStartFailureRows();
}

void TestWinStartFailure::reported()
{
    QFETCH(QString, failure);
    QFETCH(QString, report);
    QProcess program;
    program.setProcessEnvironment(m_prefix.environment(m_desktop.environment()));
    program.start(QStringLiteral("wine"),
                  {qEnvironmentVariable("PRATLUX_WINDOWS_BUILD_DIR") + QStringLiteral("/startfailure.exe"), failure});
    QVERIFY2(program.waitForFinished(180000), "the program did not end after its report");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QString said = QString::fromUtf8(program.readAllStandardOutput());
    said.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(said, report);
}

QTEST_GUILESS_MAIN(TestWinStartFailure)
#include "tst_win_startfailure.moc"
