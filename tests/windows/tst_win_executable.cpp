// The built pratlux.exe read back as a PE file: the icon group and its icons
// byte for byte the images of the program's icon file, the version record's
// fields, the credits picture and fonts it carries, imports from system DLLs
// only, so that the folder runs on a bare Windows, and the manifest that
// makes Windows leave the scaling to the program.

#include "peimage.h"
#include "resources.h"
#include "../versionrecord.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

constexpr int Neutral = 0;
constexpr int EnglishUs = 1033;
constexpr quint16 MachineAmd64 = 0x8664;
constexpr quint16 SubsystemWindowsGui = 2;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString describe(const pe::Resource &r)
{
    const QString type = r.type >= 0 ? QString::number(r.type) : r.typeName;
    const QString id = r.id >= 0 ? QString::number(r.id) : r.idName;
    return QStringLiteral("type %1 id %2 language %3 (%4 bytes)").arg(type, id).arg(r.language).arg(r.data.size());
}

// DLLs that every 64-bit Windows has in its system folder. The C++ runtime,
// threads and everything else the program uses are linked in; a DLL of
// mingw-w64's (libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll) or
// of a library would stop the program on a machine that lacks it.
bool isSystemDll(const QString &name)
{
    static const QStringList system{
        QStringLiteral("kernel32.dll"), QStringLiteral("user32.dll"),   QStringLiteral("gdi32.dll"),
        QStringLiteral("winmm.dll"),    QStringLiteral("msvcrt.dll"),   QStringLiteral("ucrtbase.dll"),
        QStringLiteral("advapi32.dll"), QStringLiteral("shell32.dll"),  QStringLiteral("shlwapi.dll"),
        QStringLiteral("ole32.dll"),    QStringLiteral("oleaut32.dll"), QStringLiteral("comctl32.dll"),
        QStringLiteral("uxtheme.dll"),  QStringLiteral("dwmapi.dll"),   QStringLiteral("gdiplus.dll"),
        QStringLiteral("msimg32.dll"),  QStringLiteral("imm32.dll"),    QStringLiteral("windowscodecs.dll"),
        QStringLiteral("shcore.dll"),   QStringLiteral("version.dll"),  QStringLiteral("ntdll.dll"),
    };
    const QString lower = name.toLower();
    return system.contains(lower) || (lower.startsWith(QStringLiteral("api-ms-win-")) && lower.endsWith(QStringLiteral(".dll")));
}

} // namespace

class TestWinExecutable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void machineAndSubsystem();
    void iconGroup();
    void versionRecord();
    void carriedFiles_data();
    void carriedFiles();
    void importsOnlySystemDlls();
    void dpiAwareManifest();

private:
    // The one resource of this type and id; fails the test when there are
    // none or several.
    pe::Resource only(int type, int id) const;

    pe::Image m_image;
    QByteArray m_icon;
};

void TestWinExecutable::initTestCase()
{
    const QString exe = qEnvironmentVariable("PRATLUX_WINDOWS_EXE");
    const QByteArray file = readFile(exe);
    QVERIFY2(!file.isEmpty(), qPrintable(QStringLiteral("cannot read %1 (PRATLUX_WINDOWS_EXE)").arg(exe)));
    QString error;
    const std::optional<pe::Image> image = pe::read(file, &error);
    QVERIFY2(image, qPrintable(exe + QStringLiteral(": ") + error));
    m_image = *image;
    m_icon = readFile(qEnvironmentVariable("PRATLUX_ICON_FILE"));
    QCOMPARE(m_icon.size(), 1078);
}

pe::Resource TestWinExecutable::only(int type, int id) const
{
    QList<pe::Resource> found;
    for (const pe::Resource &r : m_image.resources) {
        if (r.type == type && r.id == id)
            found.append(r);
    }
    [&] { QCOMPARE(found.size(), 1); }();
    return found.value(0);
}

void TestWinExecutable::machineAndSubsystem()
{
    QCOMPARE(m_image.machine, MachineAmd64);
    // A console subsystem would open a console window beside the program's.
    QCOMPARE(m_image.subsystem, SubsystemWindowsGui);
}

void TestWinExecutable::iconGroup()
{
    // One icon group and exactly its two icons: an icon of anything else
    // (the installer's, say) would be one the desktop might pick.
    const QList<pe::Resource> groups = m_image.resourcesOfType(pe::RtGroupIcon);
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].id, 1);
    QCOMPARE(groups[0].language, Neutral);
    QStringList icons;
    for (const pe::Resource &r : m_image.resourcesOfType(pe::RtIcon))
        icons.append(describe(r));
    QCOMPARE(icons, QStringList({QStringLiteral("type 3 id 30001 language 0 (744 bytes)"),
                                 QStringLiteral("type 3 id 30002 language 0 (296 bytes)")}));

    // The group's directory is the icon file's, but for each entry's last
    // field: the icon's number instead of its offset in the file.
    using versionrecord::u16;
    using versionrecord::u32;
    const QByteArray group = groups[0].data;
    QCOMPARE(group.size(), 6 + 2 * 14);
    QCOMPARE(group.left(6), m_icon.left(6));
    const int ids[] = {30001, 30002};
    for (int i = 0; i < 2; ++i) {
        const QByteArray entry = group.mid(6 + 14 * i, 14);
        const QByteArray fileEntry = m_icon.mid(6 + 16 * i, 16);
        QCOMPARE(entry.left(4), fileEntry.left(4));         // width, height, colours, reserved
        QCOMPARE(u16(entry, 4), quint16(1));                // planes
        QCOMPARE(u16(entry, 6), quint16(4));                // bits per pixel
        QCOMPARE(u32(entry, 8), u32(fileEntry, 8));         // bytes
        QCOMPARE(int(u16(entry, 12)), ids[i]);
        const QByteArray image = m_icon.mid(u32(fileEntry, 12), u32(fileEntry, 8));
        QCOMPARE(only(pe::RtIcon, ids[i]).data, image);
    }
}

void TestWinExecutable::versionRecord()
{
    const QList<pe::Resource> records = m_image.resourcesOfType(pe::RtVersion);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].id, 1);
    QCOMPARE(records[0].language, EnglishUs);

    const versionrecord::Node root = versionrecord::parseNode(records[0].data);
    versionrecord::checkFixedPart(root);
    if (QTest::currentTestFailed())
        return;
    versionrecord::checkStringTable(root);
    if (QTest::currentTestFailed())
        return;
    versionrecord::checkTranslation(root);
}

void TestWinExecutable::carriedFiles_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("file");
    QTest::newRow("the credits picture") << PRATLUX_RESOURCE_ABOUT_PICTURE << qEnvironmentVariable("PRATLUX_ABOUT_PICTURE");
    QTest::newRow("DejaVu Sans") << PRATLUX_RESOURCE_FONT_DEJAVU_SANS << qEnvironmentVariable("PRATLUX_FONT_DEJAVU_SANS");
    QTest::newRow("Lato Black") << PRATLUX_RESOURCE_FONT_LATO_BLACK << qEnvironmentVariable("PRATLUX_FONT_LATO_BLACK");
}

void TestWinExecutable::carriedFiles()
{
    QFETCH(int, id);
    QFETCH(QString, file);
    const QByteArray expected = readFile(file);
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("cannot read %1").arg(file)));
    const pe::Resource resource = only(pe::RtRcData, id);
    QCOMPARE(resource.language, Neutral);
    QVERIFY2(resource.data == expected, qPrintable(QStringLiteral("%1 differs from %2").arg(describe(resource), file)));
}

void TestWinExecutable::importsOnlySystemDlls()
{
    QVERIFY2(m_image.imports.contains(QStringLiteral("KERNEL32.dll"), Qt::CaseInsensitive),
             qPrintable(m_image.imports.join(QStringLiteral(", "))));
    QStringList foreign;
    for (const QString &dll : m_image.imports + m_image.delayImports) {
        if (!isSystemDll(dll))
            foreign.append(dll);
    }
    QVERIFY2(foreign.isEmpty(), qPrintable(QStringLiteral("imports DLLs that Windows does not have: ") +
                                           foreign.join(QStringLiteral(", "))));
}

// One manifest, the one Windows reads as it starts the process (resource 1
// of type RT_MANIFEST), declaring the program aware of each screen's DPI:
// per monitor (v2) where Windows 10 knows it, the older form before.
void TestWinExecutable::dpiAwareManifest()
{
    constexpr int RtManifest = 24;
    QCOMPARE(m_image.resourcesOfType(RtManifest).size(), 1);
    const pe::Resource manifest = only(RtManifest, 1);
    QXmlStreamReader xml(manifest.data);
    QString awareness, aware;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"dpiAwareness" && xml.namespaceUri() == u"http://schemas.microsoft.com/SMI/2016/WindowsSettings")
            awareness = xml.readElementText();
        else if (xml.name() == u"dpiAware" && xml.namespaceUri() == u"http://schemas.microsoft.com/SMI/2005/WindowsSettings")
            aware = xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(awareness.split(QLatin1Char(',')).first().trimmed(), QStringLiteral("PerMonitorV2"));
    QCOMPARE(aware.trimmed(), QStringLiteral("true/pm"));
}

QTEST_GUILESS_MAIN(TestWinExecutable)
#include "tst_win_executable.moc"
