// What the sound service does whatever its output: one table of rows, run
// against every output's rig (support/soundrig.h): a private PulseAudio
// server and a private PipeWire instance, reached through libpulse, a card
// made of ALSA's plug-ins, reached through the ALSA output, and SDL2's disk
// driver, the device of a driver the user names.
// What a rig played is compared with the recording piece by piece
// (support/capture.h), so that a gap, a clipped start, a missing tail or
// anything of another sound mixed in fails; a start and a cut-off are
// judged as the ear hears them, within two of the rig's periods of the
// click.
//
// What only one output shows stays with it: libpulse's write-ahead and its
// corked stream in tst_soundserver, the ALSA output's hung, missing or
// lost device in tst_alsaoutput, SDL's device paused, held, hung or missing
// in tst_soundservice.

#include "capture.h"
#include "damagedrecordings.h"
#include "openwatch.h"
#include "soundrequests.h"
#include "soundrig.h"
#include "wav.h"

#include "chime.h"
#include "soundservice.h"
#include "winapi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

using namespace std::chrono_literals;
using testsupport::PieceComparison;
using testsupport::SoundRig;

namespace {

constexpr int Rate = SoundRig::Rate;
// The loudest sample where nothing plays.
constexpr int Quiet = 300;
// What a row names, in place of a file, for the default sound.
QString defaultSound() { return QStringLiteral("(default sound)"); }

// A request as the program makes it: a file name (or none at all) and flags.
struct Request {
    QByteArray name;
    quint32 flags = SND_ASYNC | SND_NODEFAULT;
    bool nullName = false;

    int send(winmm::SoundService &service) const { return service.play(nullName ? nullptr : name.constData(), flags); }
};

enum class Outage { GoneWhileIdle, GoneWhileLetGo, GoneWhilePlaying, StoppedWhilePlaying };

} // namespace

Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Outage)

class TestSoundOutputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void phrasesAreWhole_data() { rigs(); }
    void phrasesAreWhole();
    void clickAfterPauseIsWhole_data() { rigs(); }
    void clickAfterPauseIsWhole();
    void syncRequestReturnsAtTheEnd_data();
    void syncRequestReturnsAtTheEnd();
    void requestCutsOffWhatPlays_data();
    void requestCutsOffWhatPlays();
    void loopIsSeamlessUntilTheNextRequest_data();
    void loopIsSeamlessUntilTheNextRequest();
    void defaultSoundInPlaceOfNothing_data();
    void defaultSoundInPlaceOfNothing();
    void refusedNamePlaysNothing_data();
    void refusedNamePlaysNothing();
    void deviceLostAndBack_data();
    void deviceLostAndBack();

private:
    // A row for every rig.
    void rigs();
    // A row named `what` for every rig; the caller adds the row's own columns.
    void rowsForEveryRig(const char *what, const std::function<void(QTestData &)> &columns);
    QString path(const QString &file) const { return m_dir.filePath(file); }
    QByteArray name(const QString &file) const { return QFile::encodeName(path(file)); }
    Request ask(const QString &file, quint32 flags = SND_ASYNC | SND_NODEFAULT) const { return {name(file), flags}; }
    void writeFile(const QString &file, const QByteArray &bytes) const;
    // What a sink should play of `sound`: a file of the folder, or the
    // default sound.
    std::vector<double> recording(const QString &sound) const;
    static int milliseconds(const std::vector<double> &recording) { return int(recording.size() * 1000 / Rate); }
    // Sends `request` and returns where in the capture to look for it.
    qint64 send(const Request &request, int *result = nullptr);
    qint64 play(const QString &file, quint32 flags = SND_ASYNC | SND_NODEFAULT) { return send(ask(file, flags)); }
    // Waits until the rig has played `milliseconds` past `from`, or what
    // played has ended, and a moment more: two of the rig's periods, for
    // what was still on its way to the capture.
    void waitFor(qint64 from, int milliseconds);
    PieceComparison heard(qint64 from, const std::vector<double> &reference, qint64 fromFrame = 0) const;
    // Plays `file` to its end and judges what the rig played of it.
    PieceComparison playWhole(const QString &file, const std::vector<double> &reference,
                              const std::function<void()> &again = {});
    // What `attempt` heard, made again where it came broken while the rig
    // logged a late cycle of its own (PipeWire: a node that finished a cycle
    // late, whose sink drops what the streams gave it for it; most often the
    // graph's first cycle on a busy machine). `again` makes ready for it, at
    // most twice. A break with no late cycle logged stands.
    PieceComparison unlessRigLate(const std::function<PieceComparison()> &attempt,
                                  const std::function<void()> &again = {});
    // The same for an attempt that says what it heard wrong, empty when
    // nothing: a start late while the rig ran a cycle late is the rig's too.
    QString unlessRigLate(const std::function<QString()> &attempt, const std::function<void()> &again = {});
    // `reference` heard whole from `cut` on, begun within two of the rig's
    // periods of it, and nothing after it; empty when so, else what was not.
    QString heardAfterCut(qint64 from, qint64 cut, const std::vector<double> &reference) const;
    // Nothing of what played before `cut` is heard two of the rig's periods
    // after it, for half a second.
    QString quietAfterCut(qint64 cut);
    // Two of the rig's periods.
    int twoPeriodsMs() const { return int(2 * m_rig->periodFrames() * 1000 / Rate); }
    QString describeFailure(const PieceComparison &c) const { return c.describe() + m_rig->state(); }

    QTemporaryDir m_dir;
    QList<testsupport::SoundRigKind> m_kinds;
    // Each rig started at its first row and kept to the end.
    std::map<QString, std::unique_ptr<SoundRig>> m_rigs;
    SoundRig *m_rig = nullptr;
    std::unique_ptr<winmm::SoundService> m_service;
};

void TestSoundOutputs::writeFile(const QString &file, const QByteArray &bytes) const
{
    QFile f(path(file));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestSoundOutputs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    testsupport::useHome(m_dir.path());
    m_kinds = testsupport::soundRigs();
    std::vector<testsupport::PhraseFile> files = testsupport::phraseFiles(Rate);
    files.push_back({"junk.wav", QByteArray(4096, 'x')});
    const QString error = testsupport::writeFiles(m_dir.path(), files);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QByteArray garbage(64 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + (i >> 3) * 104729) & 0xFF);
    writeFile(QStringLiteral("garbage.wav"), garbage);
    // Taken (its header is sound), then refused by the decoder: every block
    // names a coefficient pair the file does not have.
    QByteArray badBlocks = wavcases::adpcmWav(wavcases::MsAdpcm, 1, 22050, 4);
    constexpr int firstBlock = 12 + 8 + 50 + 12 + 8;  // RIFF, fmt, fact, data's header
    for (int b = 0; b < 4; ++b)
        badBlocks[firstBlock + 256 * b] = char(0x7F);
    writeFile(QStringLiteral("badblocks.wav"), badBlocks);
}

void TestSoundOutputs::rigs()
{
    QTest::addColumn<QString>("rig");
    for (const testsupport::SoundRigKind &kind : std::as_const(m_kinds))
        QTest::newRow(qPrintable(kind.name)) << kind.name;
}

void TestSoundOutputs::rowsForEveryRig(const char *what, const std::function<void(QTestData &)> &columns)
{
    for (const testsupport::SoundRigKind &kind : std::as_const(m_kinds))
        columns(QTest::newRow(qPrintable(kind.name + QStringLiteral(": ") + QLatin1String(what))) << kind.name);
}

void TestSoundOutputs::init()
{
    QFETCH(QString, rig);
    const auto kind = std::find_if(m_kinds.cbegin(), m_kinds.cend(), [&](const auto &k) { return k.name == rig; });
    QVERIFY(kind != m_kinds.cend());
    const QString missing = kind->missing();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    std::unique_ptr<SoundRig> &started = m_rigs[rig];
    if (!started) {
        std::unique_ptr<SoundRig> made = kind->make();
        const QString error = made->start();
        QVERIFY2(error.isEmpty(), qPrintable(rig + QStringLiteral(": ") + error));
        started = std::move(made);
    }
    m_rig = started.get();
    m_rig->pointAt();
    m_service = std::make_unique<winmm::SoundService>();
    // A request carried out is one after the service's thread has made
    // ready (connected to a server): nothing of it is left to happen in a row.
    m_service->play(nullptr, SND_ASYNC);
    QVERIFY(!m_service->isPlaying());
}

void TestSoundOutputs::cleanup()
{
    m_service.reset();
    m_rig = nullptr;
}

std::vector<double> TestSoundOutputs::recording(const QString &sound) const
{
    if (sound == defaultSound()) {
        const std::vector<std::uint8_t> &wav = winmm::defaultSoundWav();
        return testsupport::recordingAt(QByteArray(reinterpret_cast<const char *>(wav.data()), qsizetype(wav.size())),
                                        Rate);
    }
    return testsupport::recordingOfFile(path(sound), Rate);
}

qint64 TestSoundOutputs::send(const Request &request, int *result)
{
    const qint64 from = m_rig->bytesPlayed();
    QElapsedTimer timer;
    timer.start();
    const int started = request.send(*m_service);
    const qint64 took = timer.elapsed();
    if (result)
        *result = started;
    else if (started != 1)
        qWarning("the request for %s was refused", request.name.constData());
    if (took > testsupport::SlowRequestMs)
        qWarning("the request for %s took %lld ms", request.name.constData(), took);
    return from;
}

void TestSoundOutputs::waitFor(qint64 from, int milliseconds)
{
    const qint64 bytes = qint64(Rate) * SoundRig::FrameBytes * milliseconds / 1000;
    // A rig may write only while something plays: a sound that has ended
    // has reached it, or nearly, which the moment more covers.
    if (!QTest::qWaitFor([&] { return m_rig->bytesPlayed() >= from + bytes || !m_service->isPlaying(); },
                         milliseconds + 5000))
        qWarning("the rig played less than %d ms", milliseconds);
    QTest::qWait(std::max(300, twoPeriodsMs()));
}

PieceComparison TestSoundOutputs::heard(qint64 from, const std::vector<double> &reference, qint64 fromFrame) const
{
    return testsupport::comparePieces(m_rig->playedSince(from), SoundRig::Channels, Rate, reference, fromFrame);
}

PieceComparison TestSoundOutputs::playWhole(const QString &file, const std::vector<double> &reference,
                                            const std::function<void()> &again)
{
    return unlessRigLate(
        [&] {
            const qint64 from = play(file);
            waitFor(from, milliseconds(reference));
            return heard(from, reference);
        },
        again);
}

PieceComparison TestSoundOutputs::unlessRigLate(const std::function<PieceComparison()> &attempt,
                                                const std::function<void()> &again)
{
    PieceComparison c;
    unlessRigLate(
        [&] {
            c = attempt();
            return c.whole() ? QString() : c.describe();
        },
        again);
    return c;
}

QString TestSoundOutputs::unlessRigLate(const std::function<QString()> &attempt, const std::function<void()> &again)
{
    for (int tries = 1;; ++tries) {
        const int late = m_rig->lateCycles();
        const QString failure = attempt();
        if (failure.isEmpty() || tries == 3)
            return failure;
        // The server writes its log as it goes: the line for a cycle late
        // at the attempt's end may come a moment after it.
        if (!QTest::qWaitFor([&] { return m_rig->lateCycles() != late; }, 500))
            return failure;
        qWarning("heard wrong while the rig ran a cycle late (%s); made again", qPrintable(failure));
        if (!QTest::qWaitFor([this] { return !m_service->isPlaying(); }, 10000))
            return failure;
        if (again)
            again();
    }
}

QString TestSoundOutputs::heardAfterCut(qint64 from, qint64 cut, const std::vector<double> &reference) const
{
    const QByteArray capture = m_rig->playedSince(from);
    const qint64 cutFrame = (cut - from) / SoundRig::FrameBytes;
    const PieceComparison c = testsupport::comparePieces(capture, SoundRig::Channels, Rate, reference, cutFrame);
    if (!c.whole())
        return describeFailure(c);
    const qint64 late = c.startFrame - cutFrame;
    if (late > 2 * m_rig->periodFrames())
        return QStringLiteral("began %1 ms after the click").arg(late * 1000 / Rate);
    const qint64 end = (c.startFrame + qint64(reference.size())) * SoundRig::FrameBytes;
    const int after = testsupport::loudest(capture.mid(end + 4 * SoundRig::FrameBytes));
    if (after >= Quiet)
        return QStringLiteral("after it, the loudest sample is %1").arg(after);
    return {};
}

QString TestSoundOutputs::quietAfterCut(qint64 cut)
{
    QTest::qWait(twoPeriodsMs() + 500);
    const QByteArray after = m_rig->playedSince(cut);
    const qint64 allowed = 2 * m_rig->periodFrames() * SoundRig::FrameBytes;
    const int loudest = testsupport::loudest(after.mid(allowed));
    if (loudest < Quiet)
        return {};
    qint64 last = after.size() - 2;
    while (last > allowed && std::abs(qFromLittleEndian<qint16>(after.constData() + last)) < Quiet)
        last -= 2;
    return QStringLiteral("the old sound plays on until %1 ms after the click (%2 ms of it heard in all): "
                          "its loudest sample is %3")
        .arg(last / SoundRig::FrameBytes * 1000 / Rate)
        .arg(after.size() / SoundRig::FrameBytes * 1000 / Rate)
        .arg(loudest);
}

// Phrases one after another, each played to its end: each heard whole.
void TestSoundOutputs::phrasesAreWhole()
{
    for (const char *file : {"phrase.wav", "spoken.wav", "short.wav", "phrase.wav", "other.wav"}) {
        const QString name = QLatin1String(file);
        const std::vector<double> reference = recording(name);
        const PieceComparison c = playWhole(name, reference);
        QVERIFY2(c.whole(), qPrintable(name + QStringLiteral(": ") + describeFailure(c)));
        QTRY_VERIFY(!m_service->isPlaying());
    }
}

// After a pause long enough for the output to be let go of, the next click
// is heard from its first syllable.
void TestSoundOutputs::clickAfterPauseIsWhole()
{
    m_service->setIdleClose(100ms);
    const std::vector<double> reference = recording(QStringLiteral("other.wav"));
    const auto pause = [this] {
        QTRY_VERIFY(!m_service->isDeviceOpen());
        QTest::qWait(2000);
    };
    for (int i = 0; i < 2; ++i) {
        const PieceComparison c = playWhole(QStringLiteral("other.wav"), reference, pause);
        QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
        pause();
    }
}

// Without SND_ASYNC the request returns once the sound has played out (all
// of it has left the sink by then, or nearly: the sink's own latency), and
// SND_LOOP does not hold it. A rig that holds frames where the output
// cannot see them cannot show when the request should return, and says so.
void TestSoundOutputs::syncRequestReturnsAtTheEnd_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<quint32>("flags");
    rowsForEveryRig("sync", [](QTestData &row) { row << quint32(SND_SYNC | SND_NODEFAULT); });
    rowsForEveryRig("sync with loop: plays once", [](QTestData &row) { row << quint32(SND_SYNC | SND_NODEFAULT | SND_LOOP); });
}

void TestSoundOutputs::syncRequestReturnsAtTheEnd()
{
    QFETCH(quint32, flags);
    const std::vector<double> reference = recording(QStringLiteral("other.wav"));
    const qint64 length = milliseconds(reference);
    int answer = -1;
    qint64 took = 0;
    bool playing = true;
    const PieceComparison c = unlessRigLate([&] {
        const qint64 from = m_rig->bytesPlayed();
        QElapsedTimer timer;
        timer.start();
        answer = m_service->play(name(QStringLiteral("other.wav")).constData(), flags);
        took = timer.elapsed();
        playing = m_service->isPlaying();
        waitFor(from, int(length));
        return heard(from, reference);
    });
    QCOMPARE(answer, 1);
    QVERIFY(!playing);
    QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
    const QString unseen = m_rig->endUnseen();
    if (!unseen.isEmpty())
        QSKIP(qPrintable(QStringLiteral("when it returns: ") + unseen));
    QVERIFY2(took >= length - 100, qPrintable(QStringLiteral("returned after %1 of %2 ms").arg(took).arg(length)));
}

// A request while a long phrase plays stops it, whatever comes next. The
// sound it names, if any, begins at once, within two of the rig's periods
// of the click (not after what was queued of the old one), is heard whole,
// and nothing of the old one follows it (mixed in, it would break the
// pieces; the tail after it is quiet), whether it is longer than what the
// output held of the old one or much shorter. A request that names nothing
// playable leaves silence two periods after the click.
void TestSoundOutputs::requestCutsOffWhatPlays_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("then");  // what is heard next: a file, the default sound, or nothing
    const auto row = [this](const char *what, const Request &request, int result, const QString &then) {
        rowsForEveryRig(what, [&](QTestData &data) { data << request << result << then; });
    };
    const quint32 loop = SND_ASYNC | SND_LOOP;  // WAVLoop; ask() is WAVPlay
    row("a longer phrase", ask(QStringLiteral("phrase.wav")), 1, QStringLiteral("phrase.wav"));
    row("a short phrase", ask(QStringLiteral("short.wav")), 1, QStringLiteral("short.wav"));
    row("the same file: again from its start", ask(QStringLiteral("long.wav")), 1, QStringLiteral("long.wav"));
    row("one space (WAVStop)", {" "}, 0, {});
    row("missing file", ask(QStringLiteral("missing.wav")), 0, {});
    row("garbage file", ask(QStringLiteral("garbage.wav")), 0, {});
    row("null name", {{}, SND_ASYNC, true}, 0, {});
    row("ADPCM that does not decode", ask(QStringLiteral("badblocks.wav")), 1, {});
    // The default sound does not repeat.
    row("missing file looped: the default sound, once", ask(QStringLiteral("missing.wav"), loop), 1, defaultSound());
    row("one space, default allowed: the default sound", {" ", SND_ASYNC}, 1, defaultSound());
}

void TestSoundOutputs::requestCutsOffWhatPlays()
{
    QFETCH(Request, request);
    QFETCH(int, result);
    QFETCH(QString, then);

    if (then.isEmpty()) {
        play(QStringLiteral("long.wav"));
        QTest::qWait(700);
        int answer = -1;
        const qint64 cut = send(request, &answer);
        QCOMPARE(answer, result);
        const QString quiet = quietAfterCut(cut);
        QVERIFY2(quiet.isEmpty(), qPrintable(quiet + m_rig->state()));
        QTRY_VERIFY(!m_service->isPlaying());
        return;
    }
    const std::vector<double> reference = recording(then);
    int answer = -1;
    const QString failure = unlessRigLate([&] {
        const qint64 from = play(QStringLiteral("long.wav"));
        QTest::qWait(700);
        const qint64 cut = send(request, &answer);
        waitFor(cut, milliseconds(reference) + 1000);
        return heardAfterCut(from, cut, reference);
    });
    QCOMPARE(answer, result);
    QVERIFY2(failure.isEmpty(), qPrintable(then + QStringLiteral(": ") + failure));
    QTRY_VERIFY(!m_service->isPlaying());
}

// A loop goes round with nothing missing or doubled at the wrap, at the
// output's rate and at another, whose conversion runs on across the wrap,
// until the next request: then it stops, and what that names plays.
void TestSoundOutputs::loopIsSeamlessUntilTheNextRequest_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<QString>("file");
    QTest::addColumn<Request>("next");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("then");
    const auto row = [this](const char *what, const QString &file, const Request &next, int result, const QString &then) {
        rowsForEveryRig(what, [&](QTestData &data) { data << file << next << result << then; });
    };
    row("at the output's rate, then stopped", QStringLiteral("short.wav"), {{}, SND_ASYNC, true}, 0, {});
    row("at another rate, then WAVStop", QStringLiteral("shortspoken.wav"), {" "}, 0, {});
    row("then WAVPlay of another file", QStringLiteral("short.wav"), ask(QStringLiteral("other.wav")), 1,
        QStringLiteral("other.wav"));
}

void TestSoundOutputs::loopIsSeamlessUntilTheNextRequest()
{
    QFETCH(QString, file);
    QFETCH(Request, next);
    QFETCH(int, result);
    QFETCH(QString, then);

    const std::vector<double> looped = testsupport::loopedRecordingOfFile(path(file), 6, Rate);
    QVERIFY(!looped.empty());
    const std::vector<double> reference = then.isEmpty() ? std::vector<double>() : recording(then);
    int answer = -1;
    qint64 cut = 0;
    const QString failure = unlessRigLate([&] {
        const qint64 from = play(file, SND_ASYNC | SND_NODEFAULT | SND_LOOP);
        waitFor(from, milliseconds(looped) + 200);
        cut = send(next, &answer);
        const PieceComparison rounded = heard(from, looped);
        if (!rounded.whole())
            return QStringLiteral("the loop: ") + describeFailure(rounded);
        if (reference.empty())
            return QString();
        waitFor(cut, milliseconds(reference) + 1000);
        return heardAfterCut(from, cut, reference);
    });
    QVERIFY2(failure.isEmpty(), qPrintable(file + QStringLiteral(": ") + failure));
    QCOMPARE(answer, result);
    if (reference.empty()) {
        const QString quiet = quietAfterCut(cut);
        QVERIFY2(quiet.isEmpty(), qPrintable(quiet + m_rig->state()));
    }
    QTRY_VERIFY(!m_service->isPlaying());
}

// A name that names no playable sound plays the default sound in its place,
// whole and once, unless the request says SND_NODEFAULT (see
// refusedNamePlaysNothing).
void TestSoundOutputs::defaultSoundInPlaceOfNothing_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<Request>("request");
    const auto row = [this](const char *what, const Request &request) {
        rowsForEveryRig(what, [&](QTestData &data) { data << request; });
    };
    row("missing file", ask(QStringLiteral("missing.wav"), SND_ASYNC));
    row("file that is no WAV file", ask(QStringLiteral("junk.wav"), SND_ASYNC));
    row("one space", {" ", SND_ASYNC});
    row("missing file looped", ask(QStringLiteral("missing.wav"), SND_ASYNC | SND_LOOP));
    for (const wavcases::DamagedRecording &r : wavcases::damagedRecordings(0.3)) {
        if (!r.plays()) {
            writeFile(QStringLiteral("damaged.wav"), r.bytes);
            row("a damaged recording", ask(QStringLiteral("damaged.wav"), SND_ASYNC));
            break;
        }
    }
}

void TestSoundOutputs::defaultSoundInPlaceOfNothing()
{
    QFETCH(Request, request);
    const std::vector<double> reference = recording(defaultSound());
    int answer = -1;
    qint64 from = 0;
    const PieceComparison c = unlessRigLate([&] {
        from = send(request, &answer);
        waitFor(from, milliseconds(reference) + 200);
        return heard(from, reference);
    });
    QCOMPARE(answer, 1);
    QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
    const qint64 end = (c.startFrame + qint64(reference.size()) + 4) * SoundRig::FrameBytes;
    QTRY_VERIFY(!m_service->isPlaying());
    const int after = testsupport::loudest(m_rig->playedSince(from).mid(end));
    QVERIFY2(after < Quiet, qPrintable(QStringLiteral("after it, the loudest sample is %1").arg(after)));
}

// Names that name no playable sound, with SND_NODEFAULT, and no name: the
// request returns (at once: a FIFO would otherwise hold it for ever),
// returns 0, plays nothing and keeps no file open.
void TestSoundOutputs::refusedNamePlaysNothing_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<Request>("request");
    // Unreadable through its permissions alone, which root passes.
    QTest::addColumn<bool>("unreadableByPermissions");
    const auto row = [this](const char *what, const Request &request, bool unreadable = false) {
        rowsForEveryRig(what, [&](QTestData &data) { data << request << unreadable; });
    };
    const auto file = [&](const char *what, const QString &file, const QByteArray &bytes) {
        writeFile(file, bytes);
        row(what, ask(file));
    };
    row("missing file", ask(QStringLiteral("missing.wav")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.wav")));
    row("directory", ask(QStringLiteral("folder.wav")));
    QVERIFY(::mkfifo(name(QStringLiteral("fifo.wav")).constData(), 0644) == 0);
    row("FIFO", ask(QStringLiteral("fifo.wav")));
    row("character device", {"/dev/zero"});
    row("garbage", ask(QStringLiteral("garbage.wav")));
    row("file that is no WAV file", ask(QStringLiteral("junk.wav")));
    // The damaged recordings the inspection refuses.
    int damaged = 0;
    for (const wavcases::DamagedRecording &r : wavcases::damagedRecordings(0.3)) {
        if (!r.plays())
            file(r.name, QStringLiteral("damaged%1.wav").arg(++damaged), r.bytes);
    }
    // An ADPCM file that would decode to more than the service holds in
    // memory at once: 40 MB of blocks, sparse.
    testsupport::WavLayout ima = testsupport::pcmLayout(22050, 1, 4);
    ima.adpcm = wavcases::ImaAdpcm;
    QByteArray huge = testsupport::toneWav(ima, {{1800, 100}});
    const qint64 hugeData = qint64(40) << 20;
    constexpr int hugeHeader = 12 + 8 + 20 + 8;  // RIFF, fmt with IMA's 4 extra bytes, data
    qToLittleEndian<quint32>(quint32(hugeHeader - 8 + hugeData), huge.data() + 4);
    qToLittleEndian<quint32>(quint32(hugeData), huge.data() + hugeHeader - 4);
    file("ADPCM past the decoding limit", QStringLiteral("huge.wav"), huge);
    QVERIFY(QFile::resize(path(QStringLiteral("huge.wav")), hugeHeader + hugeData));
    writeFile(QStringLiteral("unreadable.wav"), testsupport::phraseWav(Rate, 300));
    QFile::setPermissions(path(QStringLiteral("unreadable.wav")), QFileDevice::WriteOwner);
    row("unreadable file", ask(QStringLiteral("unreadable.wav")), true);
    row("empty name", {""});
    row("null name", {{}, SND_ASYNC | SND_NODEFAULT, true});
    row("null name, default allowed", {{}, SND_ASYNC, true});
}

void TestSoundOutputs::refusedNamePlaysNothing()
{
    QFETCH(Request, request);
    QFETCH(bool, unreadableByPermissions);
    if (unreadableByPermissions && ::geteuid() == 0)
        QSKIP("root reads every file");

    const int files = testsupport::openFileCount();
    int answer = -1;
    const qint64 from = send(request, &answer);
    QCOMPARE(answer, 0);
    QCOMPARE(testsupport::openFileCount(), files);
    QVERIFY(!m_service->isPlaying());
    QTest::qWait(300);
    const int loudest = testsupport::loudest(m_rig->playedSince(from));
    QVERIFY2(loudest < Quiet, qPrintable(QStringLiteral("the loudest sample is %1").arg(loudest)));
}

void TestSoundOutputs::deviceLostAndBack_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<Outage>("outage");
    rowsForEveryRig("gone while idle", [](QTestData &row) { row << Outage::GoneWhileIdle; });
    rowsForEveryRig("gone once let go of", [](QTestData &row) { row << Outage::GoneWhileLetGo; });
    rowsForEveryRig("gone while playing", [](QTestData &row) { row << Outage::GoneWhilePlaying; });
    rowsForEveryRig("stopped while playing", [](QTestData &row) { row << Outage::StoppedWhilePlaying; });
}

// The device or server goes away (or stops answering) and comes back: the
// clicks meanwhile return at once, and a click once it is back (at once for
// a server, looked for at every request; after the service's retry pause
// for a device that failed to open) is heard whole.
void TestSoundOutputs::deviceLostAndBack()
{
    QFETCH(Outage, outage);
    m_service->setIdleClose(200ms);
    const std::vector<double> reference = recording(QStringLiteral("phrase.wav"));
    const qint64 from = play(QStringLiteral("phrase.wav"));
    waitFor(from, milliseconds(reference));
    QTRY_VERIFY(!m_service->isPlaying());
    if (outage == Outage::GoneWhileLetGo)
        QTRY_VERIFY(!m_service->isDeviceOpen());
    if (outage == Outage::GoneWhilePlaying || outage == Outage::StoppedWhilePlaying) {
        play(QStringLiteral("long.wav"));
        QTest::qWait(500);
    }
    // Whatever fails below, the rig is left answering for the next row.
    bool lost = false;
    const auto restore = qScopeGuard([&] {
        m_rig->thaw();
        if (lost)
            m_rig->start();
    });
    if (outage == Outage::StoppedWhilePlaying) {
        m_rig->freeze();
        for (int i = 0; i < 3; ++i)
            play(QStringLiteral("phrase.wav"));
        QTest::qWait(500);
        m_rig->thaw();
    } else {
        m_rig->lose();
        lost = true;
        for (int i = 0; i < 3; ++i)
            play(QStringLiteral("phrase.wav"));
        QTest::qWait(300);
        const QString error = m_rig->start();
        lost = !error.isEmpty();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTest::qWait(int(m_rig->backWithin().count()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->isPlaying(), 10000);
    const PieceComparison c = playWhole(QStringLiteral("phrase.wav"), reference,
                                        [this] { QTRY_VERIFY(!m_service->isDeviceOpen()); });
    QVERIFY2(c.whole(), qPrintable(describeFailure(c)));
}

QTEST_GUILESS_MAIN(TestSoundOutputs)
#include "tst_soundoutputs.moc"
