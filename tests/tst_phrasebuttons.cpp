// The phrase buttons: each click or key press asks the sound service for
// exactly its own recording, from the data folder beside the program.

#include "windowfixture.h"

#include "phrasebuttons.h"
#include "phraseclick.h"

#include "capture.h"
#include "openwatch.h"
#include "wav.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

// The recordings the table plays, each once, sorted.
QStringList tableFiles()
{
    QStringList files;
    for (const PhraseButton &b : phraseButtons)
        files.append(QString::fromLatin1(b.file));
    // Buttons that share a recording list it once, and the sort gives each file a fixed index
    // whatever the table's order.
    files.removeDuplicates();
    files.sort();
    return files;
}

qint16 valueOf(const QString &file)
{
    // Each distinct file gets its own constant sample value, 2000 plus 200 per place in the sorted
    // list: the file at index 2 gets 2400. The list is rebuilt on every call.
    return qint16(2000 + 200 * tableFiles().indexOf(file));
}

// The files of the watched folder opened since the last look, once the
// sound service has done with the request.
QSet<QString> opened(OpenWatch &watch)
{
    // Turned into a set, so a file opened twice counts once and the order of opens does not
    // matter.
    const QStringList names = watch.takeWhenQuiet();
    return {names.begin(), names.end()};
}

} // namespace

class TestPhraseButtons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void soundPath_data();
    void soundPath();
    void everyButtonRequestsItsFile();
    void keyboardPressesTheFocusedButton_data();
    void keyboardPressesTheFocusedButton();
    void clickIsHeard();
    void noDataFolder();

private:
    // Holds a data folder with one recording per table file; it is made once in initTestCase and
    // shared by every test that points the runtime at it.
    QTemporaryDir m_folder;
};

void TestPhraseButtons::initTestCase()
{
    // Removes what an earlier run left in the disk driver's output file.
    QFile::remove(qEnvironmentVariable("SDL_DISKAUDIOFILE"));
    QVERIFY(m_folder.isValid());
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("data")));
    for (const PhraseButton &b : phraseButtons) {
        QFile file(m_folder.filePath(QStringLiteral("data/") + QString::fromLatin1(b.file)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Buttons that share a file write the same bytes again, since the value depends only on
        // the file.
        file.write(constantWav(valueOf(QString::fromLatin1(b.file))));
    }
    // The folder must hold exactly the table's files, hidden ones included, in the same order as
    // tableFiles gives.
    QCOMPARE(QDir(m_folder.filePath(QStringLiteral("data")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
             tableFiles());
}

void TestPhraseButtons::soundPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("path");
    // soundPath joins folder, "data" and file with one "/" each and changes nothing else, so "/"
    // gives "//data/majja.wav".
    QTest::newRow("installed") << "/usr/lib/pratlux" << "skratt2.wav" << "/usr/lib/pratlux/data/skratt2.wav";
    QTest::newRow("root, separator doubled") << "/" << "majja.wav" << "//data/majja.wav";
    QTest::newRow("trailing separator kept") << "/opt/p/" << "du.wav" << "/opt/p//data/du.wav";
    QTest::newRow("folder not normalised") << "/opt/./p/.." << "i.wav" << "/opt/./p/../data/i.wav";
    QTest::newRow("non-ASCII folder") << "/hem/Åsa/Ljud" << "ol.wav" << "/hem/Åsa/Ljud/data/ol.wav";
}

void TestPhraseButtons::soundPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, path);
    QCOMPARE(QString::fromStdString(::soundPath(folder.toStdString(), file.toStdString())), path);
}

void TestPhraseButtons::everyButtonRequestsItsFile()
{
    WindowFixture f;
    f.runtime().setPath(m_folder.path().toStdString());
    f.hideAbout();
    // The watch starts after the window is set up, so only the clicks' opens are counted.
    OpenWatch watch(m_folder.filePath(QStringLiteral("data")));
    for (const PhraseButton &b : phraseButtons) {
        clickAt(f.window(), f.window().control(QString::fromLatin1(b.name)).rect().center());
        // Each click must open its own file and no other before the service goes quiet.
        QCOMPARE(opened(watch), QSet<QString>{QString::fromLatin1(b.file)});
    }
}

void TestPhraseButtons::keyboardPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("enter") << int(Qt::Key_Return);
    QTest::newRow("keypad enter") << int(Qt::Key_Enter);
}

void TestPhraseButtons::keyboardPressesTheFocusedButton()
{
    QFETCH(int, key);
    WindowFixture f;
    f.runtime().setPath(m_folder.path().toStdString());
    f.hideAbout();
    OpenWatch watch(m_folder.filePath(QStringLiteral("data")));
    // Tab from the inner title bar reaches the button with the lowest tab index.
    f.window().control("Picture5").widget()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Tab from Picture5 must land on Command8, whose recording is droger.wav.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command8"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(opened(watch), QSet<QString>{QStringLiteral("droger.wav")});
    // Keys press only push buttons: the focused picture box plays nothing.
    f.window().control("Picture5").widget()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // An empty set: the same key on the picture box opens nothing.
    QCOMPARE(opened(watch), QSet<QString>{});
}

void TestPhraseButtons::clickIsHeard()
{
    const QString output = qEnvironmentVariable("SDL_DISKAUDIOFILE");
    // Without the disk driver and a named output file there is no sound to look for.
    if (qEnvironmentVariable("SDL_AUDIODRIVER") != u"disk" || output.isEmpty())
        QSKIP("runs with SDL's disk audio driver");
    WindowFixture f;
    f.runtime().setPath(m_folder.path().toStdString());
    f.hideAbout();

    // Command50 comes twice, so a repeated click must be heard again and not only the first time.
    for (const char *name : {"Command50", "skit8", "Command50"}) {
        const PhraseButton &b = *std::find_if(phraseButtons.begin(), phraseButtons.end(),
                                              [name](const PhraseButton &p) { return qstrcmp(p.name, name) == 0; });
        // The file's size before the click, so that only sound written after it is searched.
        const qint64 from = QFileInfo(output).size();
        clickAt(f.window(), f.window().control(QString::fromLatin1(b.name)).rect().center());
        // Retried for up to 5000 ms until the file's own value shows up in the new output.
        QTRY_VERIFY_WITH_TIMEOUT(heardSince(output, from).contains(valueOf(QString::fromLatin1(b.file))), 5000);
    }
}

void TestPhraseButtons::noDataFolder()
{
    // The folder has no data subfolder, so no recording can be found.
    QTemporaryDir bare;
    WindowFixture f;
    f.runtime().setPath(bare.path().toStdString());
    f.hideAbout();
    // Watches the bare folder itself, so any attempt to open a file in it is seen.
    OpenWatch watch(bare.path());
    for (const PhraseButton &b : phraseButtons)
        clickAt(f.window(), f.window().control(QString::fromLatin1(b.name)).rect().center());
    QCOMPARE(opened(watch), QSet<QString>{});
    // The window goes on working.
    clickAt(f.window(), {620, 26});
    QVERIFY(f.window().control("Picture1").isVisible());
    QVERIFY(!f.runtime().hasEnded());
}

QTEST_MAIN(TestPhraseButtons)
#include "tst_phrasebuttons.moc"
