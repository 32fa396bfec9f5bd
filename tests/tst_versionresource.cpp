// The Windows resource script, compiled by the real resource compiler and
// read back from the compiled resources: the icon group with its two icons
// and the version record.

#include "versionrecord.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <optional>

namespace {

constexpr int RtIcon = 3;
constexpr int RtVersion = 16;
constexpr int RtGroupIcon = 14;
constexpr int Neutral = 0;
constexpr int EnglishUs = 1033;

const char *const windres = "x86_64-w64-mingw32-windres";

using versionrecord::align4;
using versionrecord::readString;
using versionrecord::u16;
using versionrecord::u32;

struct Resource {
    int type;
    int id;
    int language;
    QByteArray data;
};

// A compiled resource file: a run of entries, each a header (sizes, type and
// name as ordinals or strings, language) followed by its data, both padded to
// four bytes. The first entry is the empty one that marks the format.
std::optional<QList<Resource>> parseRes(const QByteArray &res)
{
    QList<Resource> resources;
    qsizetype offset = 0;
    while (offset + 8 <= res.size()) {
        const quint32 dataSize = u32(res, offset);
        const quint32 headerSize = u32(res, offset + 4);
        // A header can be no shorter than its fixed fields (two sizes, type and name ordinals,
        // data version, flags, language, version, characteristics: 32 bytes), and the 64-bit sums
        // keep a huge size from wrapping past the end check.
        if (headerSize < 32 || quint64(offset) + headerSize > quint64(res.size()))
            return std::nullopt;
        qsizetype at = offset + 8;
        int ordinals[2] = {-1, -1};
        // The type comes first, then the name; 0xFFFF marks an ordinal in the next 16 bits,
        // otherwise the field is a string, read with readString, and its ordinal stays -1.
        for (int &ordinal : ordinals) {
            if (u16(res, at) == 0xFFFF) {
                ordinal = u16(res, at + 2);
                at += 4;
            } else {
                readString(res, at);
            }
        }
        at = align4(at);
        // After the aligned name come the 4-byte data version and the 2-byte memory flags, so the
        // language sits 6 bytes on.
        const int language = u16(res, at + 6);
        if (quint64(offset) + headerSize + dataSize > quint64(res.size()))
            return std::nullopt;
        // Keeps every entry but the empty one of type 0 that opens the file.
        if (dataSize > 0 || ordinals[0] != 0)
            resources.append({ordinals[0], ordinals[1], language, res.mid(offset + headerSize, dataSize)});
        // Entries start on four-byte boundaries: a 32-byte header with 5 bytes of data at offset 0
        // puts the next entry at 40.
        offset = align4(offset + headerSize + dataSize);
    }
    // The loop stops with fewer than 8 bytes left, so trailing bytes, or a last entry whose
    // padding runs past the end, leave offset off the size and the whole file is rejected.
    if (offset != res.size())
        return std::nullopt;
    return resources;
}

} // namespace

class TestVersionResource : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString compiler = QStandardPaths::findExecutable(QString::fromLatin1(windres));
        QVERIFY2(!compiler.isEmpty(),
                 "x86_64-w64-mingw32-windres is missing: install binutils-mingw-w64-x86-64 "
                 "(scripts/setup.sh test)");
        const QString script = qEnvironmentVariable("PRATLUX_RESOURCE_SCRIPT");
        QVERIFY2(QFile::exists(script), "the resource script is missing: set PRATLUX_RESOURCE_SCRIPT");
        QFile icon(qEnvironmentVariable("PRATLUX_ICON_FILE"));
        QVERIFY2(icon.open(QIODevice::ReadOnly), "the icon file is missing: set PRATLUX_ICON_FILE");
        m_icon = icon.readAll();

        // The directory is a member, so the compiled file stays until the test object goes.
        QVERIFY(m_dir.isValid());
        const QString output = m_dir.filePath(QStringLiteral("pratlux.res"));
        QProcess process;
        // The cross compiler that windres would call to preprocess is not
        // needed for a resource script: the host's preprocessor does it.
        process.start(compiler, {QStringLiteral("--preprocessor=cpp"), QStringLiteral("--preprocessor-arg=-xc"),
                                 QStringLiteral("--preprocessor-arg=-DRC_INVOKED"),
                                 QStringLiteral("-i"), script, QStringLiteral("-O"), QStringLiteral("res"),
                                 QStringLiteral("-o"), output});
        // The compile may take up to 60 seconds; a hang fails the setup, and then no test runs.
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());

        QFile res(output);
        QVERIFY(res.open(QIODevice::ReadOnly));
        const auto resources = parseRes(res.readAll());
        QVERIFY2(resources, "the compiled resources are malformed");
        m_resources = *resources;
    }

    void exactlyTheseResources()
    {
        // Sorted, so the order of entries in the file does not matter, while a duplicate or stray
        // entry still shows as a difference.
        QList<std::tuple<int, int, int>> found;
        for (const Resource &r : std::as_const(m_resources))
            found.append({r.type, r.id, r.language});
        std::sort(found.begin(), found.end());
        const QList<std::tuple<int, int, int>> expected{
            {RtIcon, 30001, Neutral}, {RtIcon, 30002, Neutral}, {RtGroupIcon, 1, Neutral}, {RtVersion, 1, EnglishUs}};
        QCOMPARE(found, expected);
    }

    void iconGroup()
    {
        const QByteArray group = find(RtGroupIcon, 1).data;
        // The group is a 6-byte directory (reserved, type 1 for icons, count 2) followed by one
        // 14-byte entry per icon.
        QCOMPARE(group.size(), 6 + 2 * 14);
        QCOMPARE(u16(group, 0), 0);
        QCOMPARE(u16(group, 2), 1);
        QCOMPARE(u16(group, 4), 2);
        struct Expected {
            int size, bytes, id, fileOffset;
        };
        // fileOffset is where each image starts in the icon file: 6 + 2 × 16 directory bytes gives
        // 38, and 38 + 744 gives 782 for the second.
        const Expected entries[] = {{32, 744, 30001, 38}, {16, 296, 30002, 782}};
        for (int i = 0; i < 2; ++i) {
            const qsizetype at = 6 + 14 * i;
            const Expected &e = entries[i];
            // Each entry holds width, height, colour count (16), reserved, planes (1), bits per
            // pixel (4), image size and resource id.
            QCOMPARE(int(uchar(group[at])), e.size);
            QCOMPARE(int(uchar(group[at + 1])), e.size);
            QCOMPARE(int(uchar(group[at + 2])), 16);
            QCOMPARE(int(uchar(group[at + 3])), 0);
            QCOMPARE(u16(group, at + 4), 1);
            QCOMPARE(u16(group, at + 6), 4);
            QCOMPARE(int(u32(group, at + 8)), e.bytes);
            QCOMPARE(int(u16(group, at + 12)), e.id);
            // Each icon holds the very image of the icon file.
            QCOMPARE(find(RtIcon, e.id).data, m_icon.mid(e.fileOffset, e.bytes));
        }
    }

    void fixedVersion() { versionrecord::checkFixedPart(versionRecord()); }
    void stringTable() { versionrecord::checkStringTable(versionRecord()); }
    void translation() { versionrecord::checkTranslation(versionRecord()); }

private:
    // A missing resource yields a default one with empty data, so the comparisons fail instead of
    // the lookup crashing.
    Resource find(int type, int id) const
    {
        for (const Resource &r : m_resources) {
            if (r.type == type && r.id == id)
                return r;
        }
        return {};
    }

    versionrecord::Node versionRecord() const
    {
        const QByteArray data = find(RtVersion, 1).data;
        // Fewer than 6 bytes cannot be handed to parseNode; an empty Node goes to the checks
        // instead.
        return data.size() >= 6 ? versionrecord::parseNode(data, 0) : versionrecord::Node{};
    }

    QTemporaryDir m_dir;
    QByteArray m_icon;
    QList<Resource> m_resources;
};

QTEST_GUILESS_MAIN(TestVersionResource)
#include "tst_versionresource.moc"
