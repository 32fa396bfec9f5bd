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
//
// A FIFO in place of the driver's output file makes a device that hangs at
// the test's command, as a sound server that has been stopped does: opening
// it waits for a reader, and writing to it waits while nobody reads.

#include "soundservice.h"
#include "winmm.h"

#include "capture.h"
#include "openwatch.h"
#include "wavcases.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using winmm::SND_ASYNC;
using winmm::SND_LOOP;
using winmm::SND_NODEFAULT;
using winmm::SND_SYNC;
using winmm::sndPlaySoundA;
using winmm::systemSoundService;
using testsupport::openFileCount;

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
    std::optional<wavcases::Tag> adpcm;  // 4-bit ADPCM in place of the above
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

using wavcases::put16;
using wavcases::put32;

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
    wavcases::Format format = wavcases::format(layout.isFloat ? wavcases::Float : wavcases::Pcm,
                                               quint16(layout.channels), quint32(layout.rate), quint16(layout.bits));
    if (layout.extensible) {
        format.subTag = format.tag;
        format.tag = wavcases::Extensible;
    }
    const QByteArray fmt = wavcases::fmtBody(format);

    using wavcases::chunk;
    QByteArray chunks;
    if (layout.oddListChunkFirst)
        chunks += chunk("LIST", QByteArray("INFOINAM\x05\0\0\0odd!\0", 17));
    if (layout.hostileSmplChunk) {
        // A sampler header that claims a million loop records and holds none.
        QByteArray smpl(36, '\0');
        qToLittleEndian<quint32>(1000000, smpl.data() + 28);
        chunks += chunk("smpl", smpl);
    }
    if (layout.dataBeforeFmt)
        chunks += chunk("data", samples) + chunk("fmt ", fmt);
    else
        chunks += chunk("fmt ", fmt) + chunk("data", samples, layout.dataLengthLies ? 2 * samples.size() : -1);
    return wavcases::riff(chunks);
}

// ADPCM, as sound recorders write it: whole blocks of 256 bytes a channel,
// each opening with the decoder's state, then 4-bit codes. The encoders keep
// the decoder's own reckoning, so the file decodes to the tones closely.

struct AdpcmChannel {
    int sample = 0;       // the last decoded sample (MS: and the one before it)
    int previous = 0;
    int step = 0;         // MS: the delta; IMA: the index into the step table
};

// MS ADPCM with the first coefficient pair (256, 0): each sample is predicted
// by the one before, and the delta adapts to the codes.
int msAdpcmCode(AdpcmChannel &c, int x)
{
    static const int adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};
    const int code = std::clamp(int(std::lround(double(x - c.sample) / c.step)), -8, 7);
    c.previous = c.sample;
    c.sample = std::clamp(c.sample + code * c.step, -32768, 32767);
    const int nibble = code & 0x0F;
    c.step = std::max(16, adaptation[nibble] * c.step / 256);
    return nibble;
}

int imaAdpcmCode(AdpcmChannel &c, int x)
{
    static const int steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int indexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    int step = steps[c.step];
    int diff = x - c.sample;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    int change = step >> 3;
    for (int bit = 4; bit >= 1; bit >>= 1, step >>= 1) {
        if (diff >= step) {
            code |= bit;
            diff -= step;
            change += step;
        }
    }
    c.sample = std::clamp(c.sample + (code & 8 ? -change : change), -32768, 32767);
    c.step = std::clamp(c.step + indexChange[code & 7], 0, 88);
    return code;
}

QByteArray makeAdpcmWav(wavcases::Tag kind, int rate, int channels, const QList<Tone> &tones)
{
    const bool ms = kind == wavcases::MsAdpcm;
    const int align = 256 * channels;
    const int headerBytes = (ms ? 7 : 4) * channels;
    const int perBlock = (align - headerBytes) * 2 / channels + (ms ? 2 : 1);
    std::vector<int> samples;
    for (const Tone &t : tones) {
        for (int i = 0; i < rate * t.ms / 1000; ++i)
            samples.push_back(int(std::lround(0.3 * 32767 * std::sin(2 * pi * t.hz * i / rate))));
    }
    samples.resize((samples.size() + perBlock - 1) / perBlock * perBlock, 0);  // whole blocks, silence after
    // Every channel carries the same tone.
    const auto at = [&](size_t frame, int) { return samples[frame]; };

    QByteArray data;
    for (size_t first = 0; first < samples.size(); first += size_t(perBlock)) {
        QByteArray block;
        std::vector<AdpcmChannel> state(static_cast<size_t>(channels));
        std::vector<int> codes;  // frame by frame, channel by channel
        if (ms) {
            for (int c = 0; c < channels; ++c)
                block.append('\0');  // coefficient pair 0
            for (int c = 0; c < channels; ++c)
                put16(block, 256);
            for (int c = 0; c < channels; ++c) {
                state[size_t(c)] = {at(first + 1, c), at(first, c), 256};
                put16(block, quint16(qint16(at(first + 1, c))));
            }
            for (int c = 0; c < channels; ++c)
                put16(block, quint16(qint16(at(first, c))));
            for (int i = 2; i < perBlock; ++i) {
                for (int c = 0; c < channels; ++c)
                    codes.push_back(msAdpcmCode(state[size_t(c)], at(first + size_t(i), c)));
            }
            for (size_t i = 0; i + 1 < codes.size(); i += 2)
                block.append(char(codes[i] << 4 | codes[i + 1]));
        } else {
            for (int c = 0; c < channels; ++c) {
                state[size_t(c)] = {at(first, c), 0, 40};
                put16(block, quint16(qint16(at(first, c))));
                block.append(char(40));
                block.append('\0');
            }
            // Eight codes of one channel to four bytes, low nibble first,
            // the channels taking turns.
            std::vector<std::vector<int>> byChannel(static_cast<size_t>(channels));
            for (int i = 1; i < perBlock; ++i) {
                for (int c = 0; c < channels; ++c)
                    byChannel[size_t(c)].push_back(imaAdpcmCode(state[size_t(c)], at(first + size_t(i), c)));
            }
            for (size_t group = 0; group < byChannel[0].size(); group += 8) {
                for (int c = 0; c < channels; ++c) {
                    for (size_t k = group; k < group + 8; k += 2)
                        block.append(char(byChannel[size_t(c)][k] | byChannel[size_t(c)][k + 1] << 4));
                }
            }
        }
        data.append(block);
    }

    const QByteArray fmt = wavcases::adpcmFmt(kind, quint16(channels), quint32(rate), align, perBlock);
    return wavcases::riff(wavcases::chunk("fmt ", fmt) + wavcases::chunk("data", data));
}

// ---------------------------------------------------------------------------
// The capture: what the disk driver wrote, cut into labelled windows.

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
            const double purity = testsupport::tonePower(left, labelHz[l], m_rate) / (energy * frames / 2);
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

// Whether a thread of this process waits inside system call `number`, on
// file descriptor `fd` (its first argument) unless that is negative.
bool threadWaitsIn(long number, int fd = -1)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/syscall")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 2 && fields[0].toLong() == number && (fd < 0 || fields[1].toLong(nullptr, 0) == fd))
            return true;
    }
    return false;
}

// The disk driver's output file as a FIFO: a device that hangs at will. A
// thread of the test reads it, while not paused, into a regular file.
class FifoDevice {
public:
    explicit FifoDevice(const QString &folder)
        : m_path(QDir(folder).filePath(QStringLiteral("device.fifo"))),
          m_copyPath(QDir(folder).filePath(QStringLiteral("device.raw")))
    {
        QFile::remove(m_path);
        QFile::remove(m_copyPath);
        m_made = ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    }

    ~FifoDevice() { stopReading(); }

    bool isValid() const { return m_made; }
    QString path() const { return m_path; }
    QString copyPath() const { return m_copyPath; }

    // Opens the FIFO for reading, so that the driver's open of it goes
    // through, and reads it from then on.
    bool startReading()
    {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_copy = ::open(QFile::encodeName(m_copyPath).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0 || m_copy < 0)
            return false;
        m_reader = std::thread([this] {
            char buffer[16384];
            while (!m_stop) {
                const ssize_t n = m_paused ? 0 : ::read(m_fd, buffer, sizeof buffer);
                if (n > 0 && ::write(m_copy, buffer, size_t(n)) != n)
                    return;
                if (n <= 0)
                    QThread::msleep(2);
            }
        });
        return true;
    }

    void pause() { m_paused = true; }
    void resume() { m_paused = false; }

    // The driver's thread waits to write: the pipe is full and nobody reads.
    bool writerWaits() const
    {
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo &link : fds.entryInfoList(QDir::Files | QDir::System)) {
            const int fd = link.fileName().toInt();
            if (fd != m_fd && link.symLinkTarget() == m_path && threadWaitsIn(SYS_write, fd))
                return true;
        }
        return false;
    }

private:
    void stopReading()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        for (int fd : {m_fd, m_copy}) {
            if (fd >= 0)
                ::close(fd);
        }
        m_fd = m_copy = -1;
    }

    QString m_path;
    QString m_copyPath;
    bool m_made = false;
    int m_fd = -1;
    int m_copy = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::thread m_reader;
};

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
    void slowDecodingStopsWhatPlaysAtOnce();
    void loopRepeatsUntilNextRequest_data();
    void loopRepeatsUntilNextRequest();
    void unplayableNamePlaysNothing_data();
    void unplayableNamePlaysNothing();
    void syncReturnsWhenTheSoundHasEnded_data();
    void syncReturnsWhenTheSoundHasEnded();
    void deviceIsPausedWhileNothingPlays();
    void oneServiceHoldsTheDevice();
    void deviceClosesWhenIdleAndOpensAgain();
    void noSoundCardKeepsStderrQuiet_data();
    void noSoundCardKeepsStderrQuiet();
    void noDeviceIsSilentAndHarmless();
    void noLibraryIsSilentAndHarmless_data();
    void noLibraryIsSilentAndHarmless();
    void requestsReturnWhileTheDeviceHangs_data();
    void requestsReturnWhileTheDeviceHangs();
    void destructionLeavesAHungDeviceBehind();

private:
    QByteArray path(const QString &file) const { return QFile::encodeName(m_dir.filePath(file)); }
    void writeFile(const QString &file, const QByteArray &bytes) const;
    void requestsPlayNothing(winmm::SoundService &service) const;
    bool captureOpened();
    // Waits until `capture` from window `from` on holds the sounds `heard`
    // (leading silence aside), then at least `silentMs` of silence; returns
    // the runs (empty if that never came).
    QList<std::pair<Label, int>> waitToHear(Capture &capture, int from, const QList<Label> &heard,
                                            int silentMs = 200);
    QList<std::pair<Label, int>> waitToHear(int from, const QList<Label> &heard, int silentMs = 200)
    {
        return waitToHear(*m_capture, from, heard, silentMs);
    }
    // Waits until `capture` shows `label` for `windows` windows in a row.
    static bool waitToHearRun(Capture &capture, Label label, int windows);
    // Stops what plays and lets the device close, so that the next request
    // opens one afresh with the driver and file that the environment names.
    void closeDevice();
    // Requests B until it is heard from the capture file afresh: the device
    // is tried again only after a pause once opening it has failed.
    bool requestUntilHeard();

    QTemporaryDir m_dir;
    std::unique_ptr<Capture> m_capture;
    winmm::SoundService::DeviceFormat m_format;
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
    // The FIFO device's reader stops before the driver's writer at the end
    // of a test: the write then fails, and must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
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
    m_format = *format;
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

void TestSoundService::closeDevice()
{
    winmm::SoundService &service = systemSoundService();
    service.setIdleClose(10ms);
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
    QVERIFY(eventually([&] { return !service.isDeviceOpen(); }));
    service.setIdleClose(60s);
    // The service carries requests out in turn: this one's answer comes once
    // the close has gone through.
    sndPlaySoundA(" ", SND_ASYNC | SND_NODEFAULT);
    QVERIFY(!service.isDeviceOpen());
}

bool TestSoundService::requestUntilHeard()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 15000) {
        // The request is made again only once it has had time to start: a
        // second one made while the first is on its way cuts it off and plays
        // it twice, which a busy machine would make of every request.
        m_capture->reset();
        sndPlaySoundA(m_b.constData(), SND_ASYNC | SND_NODEFAULT);
        QElapsedTimer starting;
        starting.start();
        while (!systemSoundService().isPlaying() && starting.elapsed() < 2000)
            QThread::msleep(10);
        if (systemSoundService().isPlaying())
            return !waitToHear(0, {B}).isEmpty();
    }
    return false;
}

bool TestSoundService::waitToHearRun(Capture &capture, Label label, int windows)
{
    return eventually([&] {
        capture.update();
        const auto runs = capture.runs(0);
        return !runs.isEmpty() && runs.last().first == label && runs.last().second >= windows;
    });
}

QList<std::pair<Label, int>> TestSoundService::waitToHear(Capture &capture, int from, const QList<Label> &heard,
                                                          int silentMs)
{
    QList<std::pair<Label, int>> runs;
    const bool done = eventually([&] {
        capture.update();
        runs = capture.runs(from);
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
    row("MS ADPCM mono 22.05 kHz", with(pcm(22050, 1, 4), [](WavLayout &s) { s.adpcm = wavcases::MsAdpcm; }));
    row("IMA ADPCM stereo 44.1 kHz", with(pcm(44100, 2, 4), [](WavLayout &s) { s.adpcm = wavcases::ImaAdpcm; }));
    row("name in UTF-8", {}, "skrätt ä ö.wav");
    row("name with backslash separators", {}, "sub/tone.wav", true);
}

void TestSoundService::fileIsHeardOnce()
{
    QFETCH(WavLayout, layout);
    QFETCH(QString, file);
    QFETCH(bool, windowsStyleName);
    QVERIFY(QDir(m_dir.path()).mkpath(QFileInfo(m_dir.filePath(file)).path()));
    const QList<Tone> tone{{labelHz[B], 300}};
    writeFile(file, layout.adpcm ? makeAdpcmWav(*layout.adpcm, layout.rate, layout.channels, tone)
                                 : makeWav(layout, tone));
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
    // Taken (its header is sound), then refused by the decoder: every block
    // names a coefficient pair the file does not have.
    QByteArray badBlocks = wavcases::adpcmWav(wavcases::MsAdpcm, 1, 22050, 4);
    constexpr int firstBlock = 12 + 8 + 50 + 12 + 8;  // RIFF, fmt, fact, data's header
    for (int b = 0; b < 4; ++b)
        badBlocks[firstBlock + 256 * b] = char(0x7F);
    writeFile(QStringLiteral("badblocks.wav"), badBlocks);
    QTest::newRow("ADPCM that does not decode") << path(QStringLiteral("badblocks.wav")) << false << play << 1
                                                << QList<Label>{};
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

// A request whose sound takes long to make ready (an ADPCM file is decoded
// whole before it plays) stops what plays all the same, at once: nothing of
// the old sound is heard after the request but the device buffers already on
// their way and about one more. The driver keeps real time here, one device
// buffer a period, and the decoded file is silence, so the old sound's last
// non-zero sample tells how long it played on.
void TestSoundService::slowDecodingStopsWhatPlaysAtOnce()
{
    closeDevice();
    const QByteArray fastDisk = qgetenv("SDL_DISKAUDIODELAY");
    qunsetenv("SDL_DISKAUDIODELAY");
    const auto restore = qScopeGuard([&] {
        closeDevice();
        qputenv("SDL_DISKAUDIODELAY", fastDisk);
        QVERIFY(requestUntilHeard());
    });
    QVERIFY(requestUntilHeard());

    // IMA ADPCM, all zero: blocks of silence that decode to 16 MB, which
    // takes SDL a good part of a second.
    const int blocks = 8000;
    const QByteArray silence = wavcases::riff(wavcases::chunk("fmt ", wavcases::adpcmFmt(wavcases::ImaAdpcm, 2, 44100, 512, 505))
                                              + wavcases::chunk("data", QByteArray(blocks * 512, '\0')));
    writeFile(QStringLiteral("silence-adpcm.wav"), silence);
    const QByteArray slow = path(QStringLiteral("silence-adpcm.wav"));

    m_capture->update();
    const int from = m_capture->size();
    QCOMPARE(sndPlaySoundA(m_a.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(eventually([&] {
        m_capture->update();
        const auto runs = m_capture->runs(from);
        return !runs.isEmpty() && runs.last().first == A2 && runs.last().second >= 3;
    }));

    QFile capture(m_dir.filePath(QStringLiteral("capture.raw")));
    QVERIFY(capture.open(QIODevice::ReadOnly));
    const qint64 requestAt = capture.size() & ~qint64(3);
    QCOMPARE(sndPlaySoundA(slow.constData(), SND_ASYNC | SND_NODEFAULT), 1);
    QVERIFY(systemSoundService().isPlaying());  // decoded and started

    // Half a second of the silence after it has started.
    const qint64 frameBytes = qint64(m_format.channels) * 2;
    const qint64 bufferBytes = 512 * frameBytes;
    QVERIFY(eventually([&] { return capture.size() >= requestAt + m_format.frequency / 2 * frameBytes; }));
    QVERIFY(capture.seek(requestAt));
    const QByteArray after = capture.readAll();
    qint64 lastSound = -1;
    for (qint64 i = 0; i + 1 < after.size(); i += 2) {
        if (qFromLittleEndian<qint16>(after.constData() + i) != 0)
            lastSound = i;
    }
    // Mixed before the request, the driver's output buffering (stdio, up to
    // 8 KB) and the buffer being mixed; then one more, and two for the
    // threads' scheduling on a loaded machine.
    const qint64 allowed = 8192 + (1 + 1 + 2) * bufferBytes;
    QVERIFY2(lastSound < allowed, qPrintable(QStringLiteral("the old sound played on for %1 ms after the request")
                                                 .arg(lastSound * 1000 / (frameBytes * m_format.frequency))));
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
    adpcm[20] = 2;  // format tag 2: MS ADPCM, but 16 bits and none of its fields
    file("MS ADPCM tag on PCM fields", QStringLiteral("adpcm.wav"), adpcm);
    QByteArray mp3 = wav;
    mp3[20] = 0x55;
    file("undecodable format", QStringLiteral("mp3.wav"), mp3);
    // An ADPCM file that would decode to more than the service holds in
    // memory at once: 40 MB of blocks, sparse.
    QByteArray huge = makeAdpcmWav(wavcases::ImaAdpcm, 22050, 1, {{labelHz[B], 100}});
    const qint64 hugeData = qint64(40) << 20;
    constexpr int hugeHeader = 12 + 8 + 20 + 8;  // RIFF, fmt with IMA's 4 extra bytes, data
    qToLittleEndian<quint32>(quint32(hugeHeader - 8 + hugeData), huge.data() + 4);
    qToLittleEndian<quint32>(quint32(hugeData), huge.data() + hugeHeader - 4);
    file("ADPCM past the decoding limit", QStringLiteral("huge.wav"), huge);
    QVERIFY(QFile::resize(m_dir.filePath(QStringLiteral("huge.wav")), hugeHeader + hugeData));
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
        QCOMPARE(other.play(m_b.constData(), SND_ASYNC | SND_NODEFAULT), 1);
        QVERIFY(!other.isDeviceOpen());
        QVERIFY(!other.isPlaying());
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

// With no device to be had, requests are taken as ever, play nothing and do
// no harm; once a device can be opened again, sound comes back.
void TestSoundService::noDeviceIsSilentAndHarmless()
{
    winmm::SoundService &service = systemSoundService();
    closeDevice();

    qputenv("SDL_AUDIODRIVER", "pratlux-no-such-driver");
    requestsPlayNothing(service);
    if (QTest::currentTestFailed())
        return;

    qputenv("SDL_AUDIODRIVER", "disk");
    QVERIFY(requestUntilHeard());
}

// With no sound card at all, the libraries under SDL (ALSA) would report the
// failure on stderr at every attempt to open a device; the service says once
// that no sound device was found, and nothing else is printed.
void TestSoundService::noSoundCardKeepsStderrQuiet_data()
{
    QTest::addColumn<QStringList>("environment");
    // ALSA with a configuration that defines no device at all.
    const QString alsaConfig = m_dir.filePath(QStringLiteral("no-devices.conf"));
    writeFile(QStringLiteral("no-devices.conf"), "# no cards, no devices\n");
    const QString nowhere = m_dir.filePath(QStringLiteral("no-runtime"));
    QVERIFY(QDir().mkpath(nowhere));
    QTest::newRow("ALSA") << QStringList{QStringLiteral("SDL_AUDIODRIVER=alsa"), QStringLiteral("ALSA_CONFIG_PATH=") + alsaConfig};
    // Every driver SDL tries by itself, with no sound server to be reached.
    QTest::newRow("SDL's own choice") << QStringList{QStringLiteral("ALSA_CONFIG_PATH=") + alsaConfig,
                                                     QStringLiteral("PULSE_SERVER=unix:") + nowhere + QStringLiteral("/none"),
                                                     QStringLiteral("XDG_RUNTIME_DIR=") + nowhere,
                                                     QStringLiteral("PIPEWIRE_RUNTIME_DIR=") + nowhere};
}

void TestSoundService::noSoundCardKeepsStderrQuiet()
{
    QFETCH(QStringList, environment);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SDL_AUDIODRIVER"));
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(env);
    child.start(qEnvironmentVariable("PRATLUX_NOSOUNDDEVICE"), {QFile::decodeName(m_b), QStringLiteral("3")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("device opened: no\n"));
    const QByteArray errors = child.readAllStandardError();
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    QVERIFY2(lines.size() == 1 && lines[0].startsWith("Pratlux: no sound device found"), errors.constData());
}

// Without SDL2_mixer (missing, or a library that is not it) a service takes
// requests and plays nothing, and the process's own service plays on.
void TestSoundService::noLibraryIsSilentAndHarmless_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("missing") << QByteArray("libpratlux-no-such-library.so.0");
    QTest::newRow("not SDL2_mixer") << QByteArray("libz.so.1");
}

void TestSoundService::noLibraryIsSilentAndHarmless()
{
    QFETCH(QByteArray, library);
    winmm::SoundService::Options options;
    options.mixerLibrary = library.constData();
    {
        winmm::SoundService service(options);
        requestsPlayNothing(service);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(requestUntilHeard());
}

// The requests that find a sound or not, made of a service that can play
// nothing: each returns as ever and leaves no device open.
void TestSoundService::requestsPlayNothing(winmm::SoundService &service) const
{
    const struct {
        const char *name;
        quint32 flags;
        qint32 result;  // ASYNC: whether a sound was found to start; SYNC: whether it played
    } requests[] = {
        {m_b.constData(), SND_ASYNC | SND_NODEFAULT, 1},
        {m_b.constData(), SND_ASYNC | SND_LOOP, 1},
        {m_missing.constData(), SND_ASYNC | SND_LOOP, 1},
        {" ", SND_ASYNC, 1},
        {m_b.constData(), SND_SYNC, 0},
        {" ", SND_ASYNC | SND_NODEFAULT, 0},
    };
    for (const auto &r : requests) {
        QCOMPARE(service.play(r.name, r.flags), r.result);
        QVERIFY(!service.isDeviceOpen());
        QVERIFY(!service.isPlaying());
    }
}

enum class Hang { Opening, Closing };
Q_DECLARE_METATYPE(Hang)

// A device that hangs (as one does whose sound server has been stopped)
// holds up the service's thread, never the caller: requests return and
// replace one another while it hangs, and once it answers again the latest
// one is carried out.
void TestSoundService::requestsReturnWhileTheDeviceHangs_data()
{
    QTest::addColumn<Hang>("hang");
    QTest::newRow("while the device opens") << Hang::Opening;
    QTest::newRow("while it plays, then while it closes") << Hang::Closing;
}

void TestSoundService::requestsReturnWhileTheDeviceHangs()
{
    QFETCH(Hang, hang);
    winmm::SoundService &service = systemSoundService();
    const quint32 play = SND_ASYNC | SND_NODEFAULT;
    closeDevice();
    FifoDevice fifo(m_dir.path());
    QVERIFY(fifo.isValid());
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(fifo.path()));
    Capture heard(fifo.copyPath(), m_format.frequency, m_format.channels);

    if (hang == Hang::Opening) {
        // Nobody reads the FIFO yet: opening it waits for a reader.
        QCOMPARE(sndPlaySoundA(m_a.constData(), play), 1);
        QVERIFY(eventually([] { return threadWaitsIn(SYS_openat); }));
    } else {
        QVERIFY(fifo.startReading());
        QCOMPARE(sndPlaySoundA(m_l.constData(), SND_ASYNC | SND_LOOP), 1);
        QVERIFY(waitToHearRun(heard, L, 3 * windowsOf(100)));
        fifo.pause();
        QVERIFY(eventually([&] { return fifo.writerWaits(); }));
        // The audio thread is stuck; the service's thread still swaps the
        // sounds, and then begins to close the idle device, which waits for
        // the audio thread.
        QCOMPARE(sndPlaySoundA(m_a.constData(), play), 1);
        service.setIdleClose(0ms);
        QCOMPARE(sndPlaySoundA(" ", play), 0);
        QVERIFY(eventually([&] { return !service.isDeviceOpen(); }));
        service.setIdleClose(60s);
    }

    QCOMPARE(sndPlaySoundA(m_a.constData(), play), 1);
    QCOMPARE(sndPlaySoundA(" ", play), 0);
    QCOMPARE(sndPlaySoundA(m_missing.constData(), SND_ASYNC | SND_LOOP), 1);
    QCOMPARE(sndPlaySoundA(m_b.constData(), play), 1);

    heard.update();
    const int from = heard.size();
    if (hang == Hang::Opening)
        QVERIFY(fifo.startReading());
    else
        fifo.resume();
    // What the device held before it hung comes out first; then B, the
    // latest request, and none of those before it.
    QList<std::pair<Label, int>> runs;
    QVERIFY2(eventually([&] {
                 heard.update();
                 runs = heard.runs(from);
                 return runs.size() >= 2 && runs[runs.size() - 2].first == B
                     && runs.last().first == Silence && runs.last().second >= windowsOf(200);
             }),
             qPrintable(Capture::describe(runs)));
    for (const auto &[label, windows] : std::as_const(runs))
        QVERIFY2(label == Silence || label == L || label == B, qPrintable(Capture::describe(runs)));
    QVERIFY2(qAbs(runs[runs.size() - 2].second - windowsOf(300)) <= 1, qPrintable(Capture::describe(runs)));

    closeDevice();
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("capture.raw"))));
}

// A service whose device hangs when it is destroyed does not wait for it:
// its thread is left to close the device whenever the device answers, and
// then lets go of SDL_mixer, which serves the next service.
void TestSoundService::destructionLeavesAHungDeviceBehind()
{
    closeDevice();
    FifoDevice fifo(m_dir.path());
    QVERIFY(fifo.isValid());
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(fifo.path()));
    Capture heard(fifo.copyPath(), m_format.frequency, m_format.channels);
    QVERIFY(fifo.startReading());
    {
        winmm::SoundService local;
        QCOMPARE(local.play(m_l.constData(), SND_ASYNC | SND_LOOP), 1);
        QVERIFY(waitToHearRun(heard, L, 3 * windowsOf(100)));
        fifo.pause();
        QVERIFY(eventually([&] { return fifo.writerWaits(); }));
    }
    fifo.resume();
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("capture.raw"))));
    QVERIFY(requestUntilHeard());
}

QTEST_GUILESS_MAIN(TestSoundService)

#include "tst_soundservice.moc"
