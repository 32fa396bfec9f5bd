// The sound service (sndPlaySoundA over SDL2_mixer) against SDL's "disk"
// audio driver, which writes what the mixer plays to a file, one device
// buffer at a time: what was requested is what is heard.
//
// The fixtures are WAV files made here, each a sine tone of its own
// frequency. The capture is cut into 20 ms windows, each labelled silent or
// with the fixture tone (or the default sound's partial) that dominates it,
// and the tests compare the sequence of labels with what should be heard.
// They wait for the capture to show something, never for a time, and assert
// no timing.

#include "soundservice.h"
#include "winmm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using winmm::SND_ASYNC;
using winmm::SND_LOOP;
using winmm::SND_NODEFAULT;
using winmm::SND_SYNC;
using winmm::sndPlaySoundA;
using winmm::systemSoundService;

namespace {

constexpr double pi = 3.14159265358979323846;

// What a capture window can be labelled with.
enum Label { Silence = 0, A1, A2, B, L, Chime, Other };
const char *const labelNames[] = {"silence", "A1", "A2", "B", "L", "chime", "other"};
// The tone that each sounding label stands for.
const double labelHz[] = {0, 400, 600, 1800, 2600, winmm::SoundService::DefaultSoundPartialHz[0]};

constexpr int WindowMs = 20;
int windowsOf(int ms) { return ms / WindowMs; }

// ---------------------------------------------------------------------------
// Fixtures

struct Tone {
    double hz;
    int ms;
};

struct WavLayout {
    int rate = 44100;
    int channels = 1;
    int bits = 16;
    bool isFloat = false;
    bool extensible = false;
    // Damage and oddities around the samples.
    bool oddListChunkFirst = false;  // a LIST chunk of odd length (and its pad byte) before "fmt "
    bool hostileSmplChunk = false;   // a "smpl" chunk claiming loops it does not hold
    bool dataBeforeFmt = false;
    bool dataLengthLies = false;     // "data" claims twice the bytes that follow
};

WavLayout pcm(int rate, int channels, int bits)
{
    WavLayout s;
    s.rate = rate;
    s.channels = channels;
    s.bits = bits;
    return s;
}

template <typename F>
WavLayout with(WavLayout s, F change)
{
    change(s);
    return s;
}

void put16(QByteArray &b, quint16 v)
{
    char s[2];
    qToLittleEndian(v, s);
    b.append(s, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char s[4];
    qToLittleEndian(v, s);
    b.append(s, 4);
}

void putSample(QByteArray &b, const WavLayout &layout, double x)
{
    if (layout.isFloat && layout.bits == 32) {
        const float f = float(x);
        quint32 u;
        std::memcpy(&u, &f, 4);
        put32(b, u);
    } else if (layout.isFloat) {
        quint64 u;
        std::memcpy(&u, &x, 8);
        put32(b, quint32(u));
        put32(b, quint32(u >> 32));
    } else if (layout.bits == 8) {
        b.append(char(quint8(std::lround(128 + 127 * x))));
    } else {
        const qint64 max = (qint64(1) << (layout.bits - 1)) - 1;
        const qint64 v = std::llround(x * double(max));
        for (int i = 0; i < layout.bits / 8; ++i)
            b.append(char(quint8(v >> (8 * i))));
    }
}

QByteArray makeWav(const WavLayout &layout, const QList<Tone> &tones)
{
    QByteArray samples;
    for (const Tone &t : tones) {
        const int frames = layout.rate * t.ms / 1000;
        for (int i = 0; i < frames; ++i) {
            const double x = 0.3 * std::sin(2 * pi * t.hz * i / layout.rate);
            for (int c = 0; c < layout.channels; ++c)
                putSample(samples, layout, x);
        }
    }
    QByteArray fmt;
    const quint16 code = layout.isFloat ? 3 : 1;
    put16(fmt, layout.extensible ? 0xFFFE : code);
    put16(fmt, quint16(layout.channels));
    put32(fmt, quint32(layout.rate));
    put32(fmt, quint32(layout.rate * layout.channels * layout.bits / 8));
    put16(fmt, quint16(layout.channels * layout.bits / 8));
    put16(fmt, quint16(layout.bits));
    if (layout.extensible) {
        put16(fmt, 22);
        put16(fmt, quint16(layout.bits));
        put32(fmt, layout.channels == 2 ? 3 : 4);
        put16(fmt, code);  // the sub-format GUID 0000000x-0000-0010-8000-00aa00389b71
        fmt.append(QByteArray::fromHex("000000001000800000aa00389b71"));
    }

    QByteArray chunks;
    const auto chunk = [&](const char *id, const QByteArray &body, quint32 claimed) {
        chunks.append(id, 4);
        put32(chunks, claimed);
        chunks.append(body);
        if (body.size() % 2)
            chunks.append('\0');
    };
    if (layout.oddListChunkFirst)
        chunk("LIST", QByteArray("INFOINAM\x05\0\0\0odd!\0", 17), 17);
    if (layout.hostileSmplChunk) {
        // A sampler header that claims a million loop records and holds none.
        QByteArray smpl(36, '\0');
        qToLittleEndian<quint32>(1000000, smpl.data() + 28);
        chunk("smpl", smpl, quint32(smpl.size()));
    }
    const quint32 dataClaim = quint32(samples.size()) * (layout.dataLengthLies ? 2 : 1);
    if (layout.dataBeforeFmt) {
        chunk("data", samples, quint32(samples.size()));
        chunk("fmt ", fmt, quint32(fmt.size()));
    } else {
        chunk("fmt ", fmt, quint32(fmt.size()));
        chunk("data", samples, dataClaim);
    }
    QByteArray wav("RIFF");
    put32(wav, quint32(4 + chunks.size()));
    wav.append("WAVE");
    wav.append(chunks);
    return wav;
}

// ---------------------------------------------------------------------------
// The capture: what the disk driver wrote, cut into labelled windows.

double goertzelPower(const std::vector<double> &x, double hz, int rate)
{
    const double w = 2 * pi * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

class Capture {
public:
    Capture(QString path, int rate, int channels) : m_path(std::move(path)), m_rate(rate), m_channels(channels) {}

    // Forget what was read: the driver starts the file afresh when the
    // device is opened again.
    void reset()
    {
        m_offset = 0;
        m_labels.clear();
    }

    // Reads what the driver has written since the last look.
    void update()
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const qint64 windowBytes = qint64(m_rate) * WindowMs / 1000 * m_channels * 2;
        if (f.size() < m_offset)
            reset();
        if (!f.seek(m_offset))
            return;
        const qint64 whole = (f.size() - m_offset) / windowBytes * windowBytes;
        const QByteArray bytes = f.read(whole);
        for (qint64 at = 0; at + windowBytes <= bytes.size(); at += windowBytes)
            m_labels.push_back(classify(bytes.constData() + at, int(windowBytes)));
        m_offset += whole;
    }

    int size() const { return int(m_labels.size()); }

    // The runs of labels from window `from` on: one-window runs (where one
    // sound gives way to the next within a window) dropped, equal neighbours
    // merged.
    QList<std::pair<Label, int>> runs(int from) const
    {
        QList<std::pair<Label, int>> raw;
        for (int i = from; i < size(); ++i) {
            if (!raw.isEmpty() && raw.last().first == m_labels[size_t(i)])
                ++raw.last().second;
            else
                raw.append({m_labels[size_t(i)], 1});
        }
        QList<std::pair<Label, int>> out;
        for (int i = 0; i < raw.size(); ++i) {
            if (raw[i].second <= 1 && i + 1 < raw.size())
                continue;
            if (!out.isEmpty() && out.last().first == raw[i].first)
                out.last().second += raw[i].second;
            else
                out.append(raw[i]);
        }
        return out;
    }

    static QString describe(const QList<std::pair<Label, int>> &runs)
    {
        QStringList s;
        for (const auto &[label, n] : runs)
            s << QStringLiteral("%1 x%2").arg(QLatin1String(labelNames[label])).arg(n);
        return s.join(QLatin1String(", "));
    }

private:
    Label classify(const char *data, int bytes) const
    {
        const int frames = bytes / (2 * m_channels);
        std::vector<double> left(size_t(frames), 0.0);
        double energy = 0;
        for (int i = 0; i < frames; ++i) {
            const double v = qFromLittleEndian<qint16>(data + 2 * m_channels * i);
            left[size_t(i)] = v;
            energy += v * v;
        }
        if (std::sqrt(energy / frames) < 20)
            return Silence;
        Label best = Other;
        double bestPurity = 0.3;  // the share of the window's energy that a label must hold
        for (int l = A1; l <= Chime; ++l) {
            const double purity = goertzelPower(left, labelHz[l], m_rate) / (energy * frames / 2);
            if (purity > bestPurity) {
                bestPurity = purity;
                best = Label(l);
            }
        }
        return best;
    }

    QString m_path;
    int m_rate;
    int m_channels;
    qint64 m_offset = 0;
    std::vector<Label> m_labels;
};

// Waits for `condition`, looking every 10 ms; false if it has not come about
// in a long while (a failure, not a timing assertion).
bool eventually(const std::function<bool()> &condition)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > 15000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

Q_DECLARE_METATYPE(QList<Label>)
Q_DECLARE_METATYPE(WavLayout)

class TestSoundService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fileIsHeardOnce_data();
    void fileIsHeardOnce();
    void requestStopsWhatPlays_data();
    void requestStopsWhatPlays();
    void loopRepeatsUntilNextRequest_data();
    void loopRepeatsUntilNextRequest();
    void unplayableNamePlaysNothing_data();
    void unplayableNamePlaysNothing();
    void syncReturnsWhenTheSoundHasEnded_data();
    void syncReturnsWhenTheSoundHasEnded();
    void deviceIsPausedWhileNothingPlays();
    void oneServiceHoldsTheDevice();
    void deviceClosesWhenIdleAndOpensAgain();
    void noDeviceIsSilentAndHarmless();

private:
    QByteArray path(const QString &file) const { return QFile::encodeName(m_dir.filePath(file)); }
    void writeFile(const QString &file, const QByteArray &bytes) const;
    bool captureOpened();
    // Waits until the capture from window `from` on holds the sounds `heard`
    // (leading silence aside), then at least `silentMs` of silence; returns
    // the runs (empty if that never came).
    QList<std::pair<Label, int>> waitToHear(int from, const QList<Label> &heard, int silentMs = 200);

    QTemporaryDir m_dir;
    std::unique_ptr<Capture> m_capture;
    QByteArray m_a, m_b, m_l, m_missing, m_garbage;
};

void TestSoundService::writeFile(const QString &file, const QByteArray &bytes) const
{
    QFile f(m_dir.filePath(file));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestSoundService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("SDL_AUDIODRIVER", "disk");
    // The driver writes a device buffer (10.7 ms) every 4 ms: the capture
    // runs ahead of the clock, which no test looks at.
    if (qEnvironmentVariableIsEmpty("SDL_DISKAUDIODELAY"))
        qputenv("SDL_DISKAUDIODELAY", "4");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("capture.raw"))));

    // A: 400 Hz then 600 Hz, long enough to be cut off in its second part.
    writeFile(QStringLiteral("a.wav"), makeWav(pcm(44100, 1, 16), {{labelHz[A1], 200}, {labelHz[A2], 800}}));
    writeFile(QStringLiteral("b.wav"), makeWav(pcm(48000, 2, 16), {{labelHz[B], 300}}));
    writeFile(QStringLiteral("l.wav"), makeWav(pcm(22050, 1, 16), {{labelHz[L], 100}}));
    QByteArray garbage(64 * 1024, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + (i >> 3) * 104729) & 0xFF);
    writeFile(QStringLiteral("garbage.wav"), garbage);
    m_a = path(QStringLiteral("a.wav"));
    m_b = path(QStringLiteral("b.wav"));
    m_l = path(QStringLiteral("l.wav"));
    m_missing = path(QStringLiteral("missing.wav"));
    m_garbage = path(QStringLiteral("garbage.wav"));

    // The device opens at the first request that plays, not before.
    winmm::SoundService &service = systemSoundService();
    QVERIFY(!service.isDeviceOpen());
    QCOMPARE(sndPlaySoundA(m_missing.constData(), SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(!service.isDeviceOpen());
    service.setIdleClose(60s);  // the capture runs on through the tests
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(!service.isDeviceOpen());

    // The first sound opens the device, and the driver's capture begins.
    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(service.isDeviceOpen());
    QVERIFY(captureOpened());
    QVERIFY(!waitToHear(0, {B}).isEmpty());
}

bool TestSoundService::captureOpened()
{
    const auto format = systemSoundService().deviceFormat();
    if (!format || format->bitsPerSample != 16)
        return false;
    if (!m_capture) {
        m_capture = std::make_unique<Capture>(m_dir.filePath(QStringLiteral("capture.raw")), format->frequency,
                                              format->channels);
    }
    m_capture->update();
    return true;
}

void TestSoundService::cleanupTestCase()
{
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
}

QList<std::pair<Label, int>> TestSoundService::waitToHear(int from, const QList<Label> &heard, int silentMs)
{
    QList<std::pair<Label, int>> runs;
    const bool done = eventually([&] {
        m_capture->update();
        runs = m_capture->runs(from);
        if (!runs.isEmpty() && runs.first().first == Silence && !heard.isEmpty())
            runs.removeFirst();
        if (runs.isEmpty() || runs.last().first != Silence || runs.last().second < windowsOf(silentMs))
            return false;
        QList<Label> sounds;
        for (int i = 0; i + 1 < runs.size(); ++i)
            sounds << runs[i].first;
        return sounds == heard;
    });
    if (!done) {
        QStringList want;
        for (Label l : heard)
            want << QLatin1String(labelNames[l]);
        qWarning("expected %s then silence; heard %s", qPrintable(want.join(QLatin1String(", "))),
                 qPrintable(Capture::describe(runs)));
        return {};
    }
    return runs;
}

// Every file that is played is heard whole, once, whatever its format.
void TestSoundService::fileIsHeardOnce_data()
{
    QTest::addColumn<WavLayout>("layout");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("windowsStyleName");

    const auto row = [](const char *name, WavLayout layout, const char *file = "tone.wav", bool windows = false) {
        QTest::newRow(name) << layout << QString::fromUtf8(file) << windows;
    };
    row("pcm 16-bit mono 44.1 kHz", pcm(44100, 1, 16));
    row("pcm 8-bit mono 22.05 kHz", pcm(22050, 1, 8));
    row("pcm 16-bit stereo 48 kHz", pcm(48000, 2, 16));
    row("pcm 24-bit mono 48 kHz", pcm(48000, 1, 24));
    row("pcm 32-bit stereo 32 kHz", pcm(32000, 2, 32));
    row("float 32-bit mono 44.1 kHz", with(pcm(44100, 1, 32), [](WavLayout &s) { s.isFloat = true; }));
    row("extensible pcm 16-bit stereo", with(pcm(44100, 2, 16), [](WavLayout &s) { s.extensible = true; }));
    row("odd LIST chunk before fmt", with({}, [](WavLayout &s) { s.oddListChunkFirst = true; }));
    row("smpl chunk claiming loops it lacks", with({}, [](WavLayout &s) { s.hostileSmplChunk = true; }));
    row("data chunk before fmt chunk", with({}, [](WavLayout &s) { s.dataBeforeFmt = true; }));
    row("data length past the end of the file", with({}, [](WavLayout &s) { s.dataLengthLies = true; }));
    row("name in UTF-8", {}, "skrätt ä ö.wav");
    row("name with backslash separators", {}, "sub/tone.wav", true);
}

void TestSoundService::fileIsHeardOnce()
{
    QFETCH(WavLayout, layout);
    QFETCH(QString, file);
    QFETCH(bool, windowsStyleName);
    QVERIFY(QDir(m_dir.path()).mkpath(QFileInfo(m_dir.filePath(file)).path()));
    writeFile(file, makeWav(layout, {{labelHz[B], 300}}));
    QByteArray name = path(file);
    if (windowsStyleName) {
        // As the program builds it: folder + "\data\" + file name.
        const qsizetype sep = name.lastIndexOf('/');
        name = name.left(sep) + "\\" + name.mid(sep + 1);
        name.replace("/sub\\", "\\sub\\");
    }

    m_capture->update();
    const int from = m_capture->size();
    QCOMPARE(sndPlaySoundA(name.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    const auto runs = waitToHear(from, {B});
    QVERIFY(!runs.isEmpty());
    QVERIFY2(qAbs(runs.first().second - windowsOf(300)) <= 1, qPrintable(Capture::describe(runs)));
}

// Whatever the next request is, what plays stops first; then the new sound
// plays, or nothing does.
void TestSoundService::requestStopsWhatPlays_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("nullName");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<Label>>("then");

    const quint32 play = SND_ASYNC | SND_NODEFAULT;  // WAVPlay
    const quint32 loop = SND_ASYNC | SND_LOOP;       // WAVLoop
    QTest::newRow("another file") << m_b << false << play << 1 << QList<Label>{B};
    QTest::newRow("the same file: again from its start") << m_a << false << play << 1 << QList<Label>{A1, A2};
    QTest::newRow("one space (WAVStop)") << QByteArray(" ") << false << play << 0 << QList<Label>{};
    QTest::newRow("missing file") << m_missing << false << play << 0 << QList<Label>{};
    QTest::newRow("garbage file") << m_garbage << false << play << 0 << QList<Label>{};
    QTest::newRow("null name") << QByteArray() << true << SND_ASYNC << 0 << QList<Label>{};
    QTest::newRow("missing file looped: default sound, once") << m_missing << false << loop << 1 << QList<Label>{Chime};
    QTest::newRow("one space, default allowed") << QByteArray(" ") << false << SND_ASYNC << 1 << QList<Label>{Chime};
}

void TestSoundService::requestStopsWhatPlays()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, nullName);
    QFETCH(quint32, flags);
    QFETCH(int, result);
    QFETCH(QList<Label>, then);

    m_capture->update();
    const int from = m_capture->size();
    QCOMPARE(sndPlaySoundA(m_a.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(eventually([&] {
        m_capture->update();
        const auto runs = m_capture->runs(from);
        return !runs.isEmpty() && runs.last().first == A2 && runs.last().second >= 3;
    }));

    QCOMPARE(sndPlaySoundA(nullName ? nullptr : name.constData(), flags), result);
    const auto runs = waitToHear(from, QList<Label>{A1, A2} + then, then.isEmpty() ? 400 : 200);
    QVERIFY(!runs.isEmpty());
    const QString heard = Capture::describe(runs);
    QVERIFY2(runs[1].second < windowsOf(800) - 2, qPrintable(heard));  // A was cut off
    if (then == QList<Label>{A1, A2})
        QVERIFY2(qAbs(runs[3].second - windowsOf(800)) <= 1, qPrintable(heard));  // then heard whole
    if (then == QList<Label>{B})
        QVERIFY2(qAbs(runs[2].second - windowsOf(300)) <= 1, qPrintable(heard));
    if (then == QList<Label>{Chime})  // the default sound does not repeat
        QVERIFY2(runs[2].second <= windowsOf(winmm::SoundService::DefaultSoundMilliseconds) + 1, qPrintable(heard));
}

// A looped file plays over and over until the next request.
void TestSoundService::loopRepeatsUntilNextRequest_data()
{
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<QList<Label>>("then");
    QTest::newRow("then WAVStop") << QByteArray(" ") << QList<Label>{};
    QTest::newRow("then WAVPlay of another file") << m_b << QList<Label>{B};
}

void TestSoundService::loopRepeatsUntilNextRequest()
{
    QFETCH(QByteArray, next);
    QFETCH(QList<Label>, then);
    m_capture->update();
    const int from = m_capture->size();
    QCOMPARE(sndPlaySoundA(m_l.constData(), SND_ASYNC | SND_LOOP), 1);
    // L lasts 100 ms: five windows of it in a row are five plays.
    QVERIFY(eventually([&] {
        m_capture->update();
        const auto runs = m_capture->runs(from);
        return !runs.isEmpty() && runs.last().first == L && runs.last().second >= 5 * windowsOf(100);
    }));
    QCOMPARE(sndPlaySoundA(next.constData(), SND_ASYNC | SND_NODEFAULT), then.isEmpty() ? 0 : 1);
    const auto runs = waitToHear(from, QList<Label>{L} + then, 400);
    QVERIFY(!runs.isEmpty());
    QVERIFY(runs[0].second >= 5 * windowsOf(100));
    if (!then.isEmpty())
        QVERIFY2(qAbs(runs[1].second - windowsOf(300)) <= 1, qPrintable(Capture::describe(runs)));
}

// Names that name no playable sound: the request returns (at once: a FIFO
// would otherwise hold it for ever), returns 0, plays nothing and keeps no
// file open.
void TestSoundService::unplayableNamePlaysNothing_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("nullName");
    QTest::addColumn<quint32>("flags");

    const quint32 play = SND_ASYNC | SND_NODEFAULT;
    const WavLayout good;
    const QByteArray wav = makeWav(good, {{labelHz[B], 300}});
    const auto file = [&](const char *row, const QString &file, const QByteArray &bytes) {
        writeFile(file, bytes);
        QTest::newRow(row) << path(file) << false << play;
    };
    QTest::newRow("missing file") << m_missing << false << play;
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.wav")));
    QTest::newRow("directory") << path(QStringLiteral("folder.wav")) << false << play;
    QVERIFY(::mkfifo(path(QStringLiteral("fifo.wav")).constData(), 0644) == 0);
    QTest::newRow("FIFO") << path(QStringLiteral("fifo.wav")) << false << play;
    QTest::newRow("character device") << QByteArray("/dev/zero") << false << play;
    file("empty file", QStringLiteral("empty.wav"), {});
    QTest::newRow("garbage") << m_garbage << false << play;
    file("truncated header", QStringLiteral("truncated.wav"), wav.left(30));
    file("header only, no samples", QStringLiteral("nodata.wav"), wav.left(44));
    file("no data chunk", QStringLiteral("nodatachunk.wav"), wav.left(36) + QByteArray(64, '\0'));
    QByteArray adpcm = wav;
    adpcm[20] = 2;  // format tag 2: MS ADPCM, which the WAV stream cannot decode
    file("undecodable format", QStringLiteral("adpcm.wav"), adpcm);
    QByteArray noChannels = wav;
    noChannels[22] = 0;
    file("no channels", QStringLiteral("nochannels.wav"), noChannels);
    QByteArray avi = wav;
    avi.replace(8, 4, "AVI ");
    file("RIFF but not WAVE", QStringLiteral("avi.wav"), avi);
    file("unreadable file", QStringLiteral("unreadable.wav"), wav);
    QFile::setPermissions(m_dir.filePath(QStringLiteral("unreadable.wav")), QFileDevice::WriteOwner);
    QTest::newRow("empty name") << QByteArray("") << false << play;
    QTest::newRow("null name") << QByteArray() << true << play;
    QTest::newRow("null name, default allowed") << QByteArray() << true << quint32(SND_ASYNC);
}

void TestSoundService::unplayableNamePlaysNothing()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, nullName);
    QFETCH(quint32, flags);
    if (name.endsWith("unreadable.wav") && ::geteuid() == 0)
        QSKIP("root reads every file");

    m_capture->update();
    const int from = m_capture->size();
    const int files = openFileCount();
    QCOMPARE(sndPlaySoundA(nullName ? nullptr : name.constData(), flags), 0);
    QCOMPARE(openFileCount(), files);
    QVERIFY(!systemSoundService().isPlaying());
    const auto runs = waitToHear(from, {}, 300);
    QVERIFY(!runs.isEmpty());
    QCOMPARE(runs.size(), 1);  // nothing but silence
}

// SND_SYNC returns once the sound has ended (SND_LOOP does not hold it).
void TestSoundService::syncReturnsWhenTheSoundHasEnded_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::newRow("sync") << quint32(SND_SYNC | SND_NODEFAULT);
    QTest::newRow("sync with loop: plays once") << quint32(SND_SYNC | SND_NODEFAULT | SND_LOOP);
}

void TestSoundService::syncReturnsWhenTheSoundHasEnded()
{
    QFETCH(quint32, flags);
    m_capture->update();
    const int from = m_capture->size();
    QCOMPARE(sndPlaySoundA(m_b.constData(), flags), 1);
    QVERIFY(!systemSoundService().isPlaying());
    const auto runs = waitToHear(from, {B});
    QVERIFY(!runs.isEmpty());
    QVERIFY2(qAbs(runs[0].second - windowsOf(300)) <= 1, qPrintable(Capture::describe(runs)));
}

// While nothing plays the device is paused: no mixing.
void TestSoundService::deviceIsPausedWhileNothingPlays()
{
    winmm::SoundService &service = systemSoundService();
    QVERIFY(service.isDeviceOpen());
    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(service.isPlaying());
    QVERIFY(!service.isDevicePaused());
    QVERIFY(eventually([&] { return service.isDevicePaused(); }));  // paused when the sound has ended
    QVERIFY(!service.isPlaying());

    QCOMPARE(sndPlaySoundA(m_a.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(!service.isDevicePaused());
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(service.isDevicePaused());  // paused by the request that stopped it
}

// SDL_mixer is process-wide: while one service holds the device, another
// plays nothing (and disturbs nothing).
void TestSoundService::oneServiceHoldsTheDevice()
{
    QVERIFY(systemSoundService().isDeviceOpen());
    m_capture->update();
    const int from = m_capture->size();
    {
        winmm::SoundService other;
        QCOMPARE(other.play(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 0);
        QVERIFY(!other.isDeviceOpen());
    }
    QVERIFY(systemSoundService().isDeviceOpen());
    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(!waitToHear(from, {B}).isEmpty());
}

// After some idle time the device is closed; the next request opens it again.
void TestSoundService::deviceClosesWhenIdleAndOpensAgain()
{
    winmm::SoundService &service = systemSoundService();
    QVERIFY(service.isDeviceOpen());
    service.setIdleClose(50ms);
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(eventually([&] { return !service.isDeviceOpen(); }));
    service.setIdleClose(60s);

    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(service.isDeviceOpen());
    m_capture->reset();  // the driver began its file anew
    QVERIFY(!waitToHear(0, {B}).isEmpty());
}

// With no device to be had, requests play nothing, return 0 and do no harm;
// once a device can be opened again, sound comes back.
void TestSoundService::noDeviceIsSilentAndHarmless()
{
    winmm::SoundService &service = systemSoundService();
    service.setIdleClose(50ms);
    QCOMPARE(sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT), 0);
    QVERIFY(eventually([&] { return !service.isDeviceOpen(); }));
    service.setIdleClose(60s);

    qputenv("SDL_AUDIODRIVER", "pratlux-no-such-driver");
    const struct {
        const char *name;
        quint32 flags;
    } requests[] = {
        {m_b.constData(), SND_ASYNC | SND_NODEFAULT},
        {m_b.constData(), SND_ASYNC | SND_LOOP},
        {m_missing.constData(), SND_ASYNC | SND_LOOP},
        {" ", SND_ASYNC},
        {m_b.constData(), SND_SYNC},
        {" ", SND_ASYNC | SND_NODEFAULT},
    };
    for (const auto &r : requests) {
        QCOMPARE(sndPlaySoundA(r.name, r.flags), 0);
        QVERIFY(!service.isDeviceOpen());
        QVERIFY(!service.isPlaying());
    }

    qputenv("SDL_AUDIODRIVER", "disk");
    QCOMPARE(sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    m_capture->reset();
    QVERIFY(!waitToHear(0, {B}).isEmpty());
}

QTEST_GUILESS_MAIN(TestSoundService)

#include "tst_soundservice.moc"
