// The zip and the installer under Wine: the zip's folder runs from a place
// whose path holds spaces and letters beyond ASCII; the installer installs
// without a word (/S), the program starts from where it went, and the silent
// uninstall takes away everything the installer made.

#include "phraselist.h"
#include "wine.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace e2e;
using namespace testsupport;

namespace {

const QString Installed = QStringLiteral("Program Files/Pratlux");

// Every file and folder under `root`, as paths from it, in lower case:
// Windows does not tell case apart.
QSet<QString> tree(const QString &root)
{
    QSet<QString> paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.insert(QDir(root).relativeFilePath(it.next()).toLower());
    return paths;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key names of a registry file that Wine keeps for the prefix.
QSet<QString> registryKeys(const QString &file)
{
    QSet<QString> keys;
    static const QRegularExpression key(QStringLiteral("^\\[(.*)\\]"));
    for (const QByteArray &line : readFile(file).split('\n')) {
        const QRegularExpressionMatch m = key.match(QString::fromUtf8(line));
        if (m.hasMatch())
            keys.insert(m.captured(1).toLower());
    }
    return keys;
}

// The files that the system is to delete when it next starts, as paths on
// the C: drive in lower case: an uninstaller runs from a copy of itself in
// the temporary folder and asks for that copy to go then.
QSet<QString> deletedAtRestart(const QString &systemRegistry)
{
    QSet<QString> paths;
    const QByteArray registry = readFile(systemRegistry);
    const qsizetype at = registry.indexOf("\"PendingFileRenameOperations\"=");
    if (at < 0)
        return paths;
    const QString line = QString::fromUtf8(registry.mid(at, registry.indexOf('\n', at) - at));
    const qsizetype open = line.indexOf(QStringLiteral(":\""));
    if (open < 0)
        return paths;
    // Pairs of names, each ended by an escaped null: from, then to (empty for
    // a deletion). Backslashes are doubled in the file.
    const QStringList names = line.mid(open + 2).chopped(1).split(QStringLiteral("\\0"));
    for (qsizetype i = 0; i + 1 < names.size(); i += 2) {
        if (!names[i + 1].isEmpty())
            continue;
        QString path = names[i];
        path.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        const QString drive = QStringLiteral("\\??\\c:\\");
        if (path.toLower().startsWith(drive))
            paths.insert(path.mid(drive.size()).replace(QLatin1Char('\\'), QLatin1Char('/')).toLower());
    }
    return paths;
}

QString list(const QSet<QString> &paths)
{
    QStringList sorted(paths.begin(), paths.end());
    sorted.sort();
    return sorted.join(QStringLiteral("\n  "));
}

} // namespace

class TestWinPackages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void zipRunsFromAnyFolder_data();
    void zipRunsFromAnyFolder();
    void zipFolderPlays();
    void installAndUninstall();

private:
    // Extracts the zip into a fresh folder at `place` (inside a temporary
    // one); the program folder lands in `place`/Pratlux. Empty on success.
    QString extractZip(const QString &place);

    wine::Prefix m_prefix;
    Desktop m_desktop;
    std::unique_ptr<QTemporaryDir> m_unpacked;
    std::unique_ptr<Pratlux> m_pratlux;
};

void TestWinPackages::initTestCase()
{
    QString error = m_prefix.open();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_desktop.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestWinPackages::cleanup()
{
    m_pratlux.reset();
    m_prefix.endAll();
    m_unpacked.reset();
}

QString TestWinPackages::extractZip(const QString &place)
{
    m_unpacked = std::make_unique<QTemporaryDir>();
    const QString folder = m_unpacked->filePath(place);
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make %1").arg(folder);
    const QDir build(qEnvironmentVariable("PRATLUX_WINDOWS_BUILD_DIR"));
    const QStringList zips = build.entryList({QStringLiteral("Pratlux-*-win64.zip")}, QDir::Files);
    if (zips.size() != 1)
        return QStringLiteral("not one zip in %1: %2").arg(build.path(), zips.join(QStringLiteral(", ")));
    QProcess unzip;
    unzip.setWorkingDirectory(folder);
    unzip.start(QStringLiteral("cmake"), {QStringLiteral("-E"), QStringLiteral("tar"), QStringLiteral("xf"),
                                          build.filePath(zips[0])});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return QStringLiteral("cannot extract %1: %2").arg(zips[0], QString::fromLocal8Bit(unzip.readAllStandardError()));
    return {};
}

void TestWinPackages::zipRunsFromAnyFolder_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("spaces") << QStringLiteral("Mina program/Ljud och bild");
    QTest::newRow("spaces and letters beyond ASCII") << QStringLiteral("Mina program/Söta ljud för Åsa");
}

void TestWinPackages::zipRunsFromAnyFolder()
{
    QFETCH(QString, place);
    QString error = extractZip(place);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString program = m_unpacked->filePath(place + QStringLiteral("/Pratlux/pratlux.exe"));
    QVERIFY2(QFile::exists(program), qPrintable(program));
    QVERIFY(QFile::exists(m_unpacked->filePath(place + QStringLiteral("/Pratlux/data/skratt2.wav"))));

    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    error = wine::startProgram(*m_pratlux, m_prefix, program, {}, Pratlux::Wait::Managed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_pratlux->rect().size(), OuterSize);
}

// The recordings are found through the program's own folder, whatever its
// path holds: a click on "Skratt 2" opens that recording in the zip's data
// folder.
void TestWinPackages::zipFolderPlays()
{
    const QString place = QStringLiteral("Mina program/Söta ljud för Åsa");
    QString error = extractZip(place);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString folder = m_unpacked->filePath(place + QStringLiteral("/Pratlux"));
    testsupport::OpenWatch opened(folder + QStringLiteral("/data"));
    QVERIFY(opened.isValid());

    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    error = wine::startProgram(*m_pratlux, m_prefix, folder + QStringLiteral("/pratlux.exe"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->showCredits(false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    error = m_pratlux->clickAt(place::Skratt2);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList names;
    QTRY_VERIFY2((names += opened.take(), !names.isEmpty()),
                 qPrintable(QStringLiteral("no recording opened; ") + m_pratlux->describe()));
    names.removeDuplicates();
    QCOMPARE(names, QStringList{QStringLiteral("skratt2.wav")});
}

void TestWinPackages::installAndUninstall()
{
    const QString driveC = m_prefix.driveC();
    const QString prefixFolder = QFileInfo(driveC).path();
    const QSet<QString> filesBefore = tree(driveC);
    const QSet<QString> systemKeysBefore = registryKeys(prefixFolder + QStringLiteral("/system.reg"));
    const QSet<QString> userKeysBefore = registryKeys(prefixFolder + QStringLiteral("/user.reg"));

    const QDir build(qEnvironmentVariable("PRATLUX_WINDOWS_BUILD_DIR"));
    const QStringList installers = build.entryList({QStringLiteral("Pratlux-*-setup.exe")}, QDir::Files);
    QCOMPARE(installers.size(), 1);
    const QProcessEnvironment quiet = QProcessEnvironment::systemEnvironment();
    QString error = m_prefix.run({build.filePath(installers[0]), QStringLiteral("/S")}, quiet);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_prefix.endAll();

    // The program folder as built, the Start menu entry and the entry in the
    // system's list of installed programs.
    const QDir installed(driveC + QLatin1Char('/') + Installed);
    const QDir built(build.filePath(QStringLiteral("Pratlux")));
    QVERIFY2(installed.exists(), qPrintable(QStringLiteral("nothing in ") + installed.path()));
    QCOMPARE(readFile(installed.filePath(QStringLiteral("pratlux.exe"))), readFile(built.filePath(QStringLiteral("pratlux.exe"))));
    const QStringList recordings = QDir(built.filePath(QStringLiteral("data"))).entryList(QDir::Files, QDir::Name);
    const PhraseList listed = readPhraseList();
    QVERIFY2(listed.error.isEmpty(), qPrintable(listed.error));
    QCOMPARE(recordings, listed.words.keys());
    QCOMPARE(QDir(installed.filePath(QStringLiteral("data"))).entryList(QDir::Files, QDir::Name), recordings);
    QVERIFY(QFile::exists(installed.filePath(QStringLiteral("uninstall.exe"))));
    QVERIFY(tree(driveC).contains(QStringLiteral("programdata/microsoft/windows/start menu/programs/pratlux.lnk")));
    const QString uninstallKey = QStringLiteral("software\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\pratlux");
    QVERIFY(registryKeys(prefixFolder + QStringLiteral("/system.reg")).contains(uninstallKey));

    m_pratlux = std::make_unique<Pratlux>(m_desktop);
    error = wine::startProgram(*m_pratlux, m_prefix, QStringLiteral("C:\\Program Files\\Pratlux\\pratlux.exe"), {},
                               Pratlux::Wait::Managed);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_pratlux->rect().size(), OuterSize);
    m_pratlux.reset();
    m_prefix.endAll();

    // The uninstaller hands over to its copy in the temporary folder and
    // returns; the copy is done when the prefix's last process has ended.
    error = m_prefix.run({QStringLiteral("C:\\Program Files\\Pratlux\\uninstall.exe"), QStringLiteral("/S")}, quiet);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    testsupport::runCommand(QStringLiteral("wineserver"), {QStringLiteral("-w")}, m_prefix.environment(quiet), nullptr, 60000);

    const QSet<QString> left = tree(driveC) - filesBefore - deletedAtRestart(prefixFolder + QStringLiteral("/system.reg"));
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left behind on C:\n  ") + list(left)));
    const QSet<QString> gone = filesBefore - tree(driveC);
    QVERIFY2(gone.isEmpty(), qPrintable(QStringLiteral("gone from C:\n  ") + list(gone)));
    const QSet<QString> systemKeys = registryKeys(prefixFolder + QStringLiteral("/system.reg"));
    QVERIFY2(systemKeys - systemKeysBefore == QSet<QString>(),
             qPrintable(QStringLiteral("left in the system registry:\n  ") + list(systemKeys - systemKeysBefore)));
    const QSet<QString> userKeys = registryKeys(prefixFolder + QStringLiteral("/user.reg"));
    QVERIFY2(userKeys - userKeysBefore == QSet<QString>(),
             qPrintable(QStringLiteral("left in the user's registry:\n  ") + list(userKeys - userKeysBefore)));
}

QTEST_GUILESS_MAIN(TestWinPackages)
#include "tst_win_packages.moc"
