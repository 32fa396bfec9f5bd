// The recordings the build speaks: the phrase table names exactly the files
// the phrase buttons play, and data/ holds each of them as a real recording.

#include "phrasebuttons.h"

#include "capture.h"
#include "phraselist.h"
#include "wav.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QtTest>

using testsupport::loudest;
using testsupport::PhraseList;
using testsupport::readPhraseList;
using testsupport::readWave;
using testsupport::Wave;

class TestRecordings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const PhraseList list = readPhraseList();
        QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
        m_words = list.words;
    }

    void tableNamesTheButtonsFiles()
    {
        QSet<QString> played;
        for (const PhraseButton &button : phraseButtons)
            played.insert(QString::fromLatin1(button.file));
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

    // Each button says what its recording says: its caption's words are the
    // table's words for its file, or a run of them where the caption leaves
    // some out with "..". Letter case and punctuation aside.
    void captionsSayTheirRecording()
    {
        // The captions that say it otherwise (a spelling of their own, a
        // laugh, another word), each tied to its file by name.
        const QMap<QString, QString> otherwise{
            {QStringLiteral("skit8"), QStringLiteral("majja.wav")},      // "Bush"
            {QStringLiteral("Command65"), QStringLiteral("bin_laden.wav")},  // "Bin Ladin"
            {QStringLiteral("skit13"), QStringLiteral("clamydia.wav")},  // "Clamydia"
            {QStringLiteral("Command17"), QStringLiteral("faan.wav")},   // "Faan"
            {QStringLiteral("Command10"), QStringLiteral("majja.wav")},  // "Mariujana"
            {QStringLiteral("Command42"), QStringLiteral("jag_faan_sla_ned_dom.wav")},  // "...slå ner dom"
            {QStringLiteral("Command48"), QStringLiteral("varfor_alskar_du_mig_inte_for.wav")},  // "..äskar inte mig.."
            {QStringLiteral("skit11"), QStringLiteral("ska_jag_kla_av_dig_naken.wav")},  // "..mig naken?"
            {QStringLiteral("skit9"), QStringLiteral("skratt.wav")},     // "Skratt 1"
            {QStringLiteral("Command50"), QStringLiteral("skratt2.wav")},  // "Skratt 2"
            {QStringLiteral("skit4"), QStringLiteral("skratt3.wav")},    // "Skratt 3"
        };
        const auto words = [](const QString &text) {
            QString plain = text.toLower();
            for (const QChar c : {u'?', u'.', u'!', u','})
                plain.replace(c, u' ');
            return plain.split(u' ', Qt::SkipEmptyParts);
        };
        for (const PhraseButton &button : phraseButtons) {
            const QString name = QString::fromLatin1(button.name);
            const QString file = QString::fromLatin1(button.file);
            const QString caption = QString::fromUtf8(button.caption);
            const QString what = QStringLiteral("%1 \"%2\" plays %3").arg(name, caption, file);
            if (otherwise.contains(name)) {
                QVERIFY2(otherwise.value(name) == file, qPrintable(what));
                continue;
            }
            const QStringList said = words(caption);
            const QStringList spoken = words(m_words.value(file));
            const bool elided = caption.startsWith(QStringLiteral(".."));
            bool matches = said == spoken;
            for (qsizetype at = 0; elided && !matches && at + said.size() <= spoken.size(); ++at)
                matches = spoken.mid(at, said.size()) == said;
            QVERIFY2(matches, qPrintable(what + QStringLiteral(", which says \"%1\"").arg(m_words.value(file))));
        }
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
        QVERIFY2(loudest(wave.samples) > 3000, "the recording is silent");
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
