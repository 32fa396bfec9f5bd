// The recordings the build speaks: the phrase table names exactly the files
// the phrase buttons play, and data/ holds each of them as a real recording.

#include "phrasebuttons.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QtEndian>
#include <QtTest>

namespace {

struct Wave {
    QString error;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    QByteArray samples;
};

// Reads a RIFF/WAVE file chunk by chunk: "fmt " for the format, "data" for
// the samples.
Wave readWave(const QString &path)
{
    Wave wave;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wave.error = QStringLiteral("cannot open");
        return wave;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        wave.error = QStringLiteral("not a RIFF/WAVE file");
        return wave;
    }
    if (qFromLittleEndian<quint32>(bytes.constData() + 4) + 8 != quint32(bytes.size())) {
        wave.error = QStringLiteral("RIFF size does not match the file size");
        return wave;
    }
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const QByteArray body = bytes.mid(at + 8, size);
        if (quint64(body.size()) != size) {
            wave.error = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            return wave;
        }
        if (id == "fmt " && size >= 16) {
            if (qFromLittleEndian<quint16>(body.constData()) != 1) {
                wave.error = QStringLiteral("not PCM");
                return wave;
            }
            wave.channels = qFromLittleEndian<quint16>(body.constData() + 2);
            wave.sampleRate = int(qFromLittleEndian<quint32>(body.constData() + 4));
            wave.bitsPerSample = qFromLittleEndian<quint16>(body.constData() + 14);
            haveFormat = true;
        } else if (id == "data") {
            wave.samples = body;
        }
        at += 8 + size + (size & 1);
    }
    if (!haveFormat)
        wave.error = QStringLiteral("no format chunk");
    return wave;
}

int peak16(const QByteArray &samples)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(samples.constData() + i))));
    return peak;
}

} // namespace

class TestRecordings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString tablePath = qEnvironmentVariable("PRATLUX_SOURCE_DIR") + QStringLiteral("/assets/recordings/phrases.tsv");
        QFile table(tablePath);
        QVERIFY2(table.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(tablePath));
        int lineNumber = 0;
        while (!table.atEnd()) {
            QString line = QString::fromUtf8(table.readLine());
            if (line.endsWith(QLatin1Char('\n')))
                line.chop(1);
            ++lineNumber;
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList fields = line.split(QLatin1Char('\t'));
            const QString where = QStringLiteral("phrases.tsv line %1").arg(lineNumber);
            QVERIFY2(fields.size() == 2 || fields.size() == 3, qPrintable(where));
            QVERIFY2(!fields[1].trimmed().isEmpty(), qPrintable(where + QStringLiteral(": no words")));
            QVERIFY2(!m_words.contains(fields[0]), qPrintable(where + QStringLiteral(": listed twice")));
            m_words.insert(fields[0], fields[1]);
        }
    }

    void tableNamesTheButtonsFiles()
    {
        QSet<QString> played;
        for (const PhraseButton &button : phraseButtons)
            played.insert(QString::fromLatin1(button.file));
        QCOMPARE(played.size(), 66);
        const QList<QString> listed = m_words.keys();
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()), played);

        // Three recordings serve two buttons each; every other button has a
        // recording of its own.
        QMap<QString, QStringList> buttonsOfFile;
        for (const PhraseButton &button : phraseButtons)
            buttonsOfFile[QString::fromLatin1(button.file)].append(QString::fromLatin1(button.name));
        QMap<QString, QStringList> shared;
        for (auto it = buttonsOfFile.cbegin(); it != buttonsOfFile.cend(); ++it) {
            if (it.value().size() > 1) {
                QStringList names = it.value();
                names.sort();
                shared.insert(it.key(), names);
            }
        }
        const QMap<QString, QStringList> expected{
            {QStringLiteral("dig.wav"), {QStringLiteral("Command12"), QStringLiteral("Command52")}},
            {QStringLiteral("droger.wav"), {QStringLiteral("Command23"), QStringLiteral("Command8")}},
            {QStringLiteral("majja.wav"), {QStringLiteral("Command10"), QStringLiteral("skit8")}},
        };
        QCOMPARE(shared, expected);
    }

    void dataHoldsExactlyTheTable()
    {
        const QDir data(qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/data"));
        QVERIFY2(data.exists(), qPrintable(data.path()));
        QStringList files = data.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
        files.sort();
        QCOMPARE(files, m_words.keys());
    }

    void recording_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : m_words.keys())
            QTest::newRow(qPrintable(name)) << name;
    }

    void recording()
    {
        QFETCH(QString, name);
        const Wave wave = readWave(qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/data/") + name);
        QVERIFY2(wave.error.isEmpty(), qPrintable(wave.error));
        QCOMPARE(wave.channels, 1);
        QCOMPARE(wave.bitsPerSample, 16);
        QVERIFY(wave.sampleRate >= 8000);
        // Even the shortest word lasts a fifth of a second, and is heard.
        QVERIFY2(wave.samples.size() >= wave.sampleRate * 2 / 5,
                 qPrintable(QStringLiteral("%1 bytes of samples").arg(wave.samples.size())));
        QVERIFY2(peak16(wave.samples) > 3000, "the recording is silent");
    }

    void threeDifferentLaughs()
    {
        const QString data = qEnvironmentVariable("PRATLUX_BUILD_DIR") + QStringLiteral("/data/");
        QSet<QByteArray> laughs;
        for (const char *name : {"skratt.wav", "skratt2.wav", "skratt3.wav"})
            laughs.insert(readWave(data + QLatin1String(name)).samples);
        QCOMPARE(laughs.size(), 3);
    }

private:
    QMap<QString, QString> m_words;
};

QTEST_GUILESS_MAIN(TestRecordings)
#include "tst_recordings.moc"
