#pragma once

// What a test heard: signed 16-bit little-endian samples, as SDL's disk
// driver writes them and as the private sound server records them.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

namespace testsupport {

// The loudest sample (the largest magnitude), the highest and the lowest
// value, each counted from silence (0, also what no samples give), and
// every value there is.
int loudest(const QByteArray &samples);
int highest(const QByteArray &samples);
int lowest(const QByteArray &samples);
QSet<qint16> sampleValues(const QByteArray &samples);

// The power of one frequency in a stretch of samples (Goertzel's filter).
double tonePower(const std::vector<double> &samples, double hz, int rate);

// The root mean square of a stretch of samples.
double rms(const std::vector<double> &samples);

// The share of one frequency in a stretch of samples against the stretch's
// whole power: near 1 for a pure tone of that
// frequency, near 0 for another tone; 0 for a stretch whose root mean
// square is below `quietRms` (silence, or too quiet to tell).
double toneShare(const std::vector<double> &samples, double hz, int rate, double quietRms = 0);
double toneShare(const QList<qint16> &samples, double hz, int rate, double quietRms = 0);

// A recording as a sink should play it: its samples (the first channel) as
// numbers of full scale, at `rate`. A WAV file of another rate is
// resampled with a windowed sinc, close enough to what a sound server does
// for the comparison below.
std::vector<double> recordingAt(const QByteArray &wavFile, int rate, QString *error = nullptr);

// What a sink played of a recording, found by comparing the two piece by
// piece: the recording is cut into 50 ms pieces, and each must be found in
// the capture close to where the piece before it was found (a few samples
// either way), alike in shape and level. A stretch of silence, a clipped
// start, a missing tail, a stutter or another sound mixed in each break a
// piece; pieces of silence in the recording must be quiet in the capture.
struct PieceComparison {
    static constexpr int PieceMs = 50;
    bool started = false;        // the recording's sound was found at all
    qint64 startFrame = 0;       // the capture's frame where the recording's first frame plays
    int pieces = 0;
    std::vector<int> broken;     // the pieces not found at their place
    // Runs of broken pieces: each is one gap heard.
    int gaps() const;
    bool whole() const { return started && broken.empty(); }
    QString describe() const;
};
// `capture`: signed 16-bit little-endian frames of `channels` at `rate`,
// the recording's rate; the search starts at frame `fromFrame`.
PieceComparison comparePieces(const QByteArray &capture, int channels, int rate, const std::vector<double> &recording,
                              qint64 fromFrame = 0);

// What a sink that plays 32-bit float samples (little-endian) writes, turned
// into the signed 16-bit samples everything here reads: full scale is 32768,
// beyond it clips, as a 16-bit sink would. A read of a FIFO may end inside a
// sample; its bytes wait for the next read.
class Float32ToS16 {
public:
    QByteArray convert(const char *data, qsizetype size);

private:
    QByteArray m_partial;
};

// A file that a driver or recorder writes as it plays.
class CaptureFile {
public:
    CaptureFile() = default;
    explicit CaptureFile(QString path) : m_path(std::move(path)) {}
    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }

    qint64 size() const;
    // The whole samples from byte `from` on. SDL's disk driver starts the
    // file afresh whenever the device is opened again, and then all of it
    // is new.
    QByteArray since(qint64 from) const;

private:
    QString m_path;
};

// A capture file cut into windows of 20 ms, each labelled with what holds
// it: silence, one of a few known tones, or something else. The file is
// read as it grows; runs of labels tell what was heard in which order and
// for how long.
class ToneCapture {
public:
    static constexpr int WindowMs = 20;
    static constexpr int Silence = 0;
    struct KnownTone {
        QString name;
        double hz;
    };
    // The known tones are labelled 1, 2, ... in their order; whatever else
    // sounds is labelled `other()`.
    ToneCapture(QString path, int rate, int channels, QList<KnownTone> tones);

    int other() const { return int(m_tones.size()) + 1; }
    static int windowsOf(int ms) { return ms / WindowMs; }

    // Forgets what was read: the driver starts the file afresh when the
    // device is opened again.
    void reset();
    // Reads what has been written since the last look.
    void update();
    int size() const { return int(m_labels.size()); }

    // The runs of labels (label, windows) from window `from` on: one-window
    // runs (where one sound gives way to the next within a window) dropped,
    // equal neighbours merged.
    using Runs = QList<std::pair<int, int>>;
    Runs runs(int from) const;
    QString describe(const Runs &runs) const;
    QString nameOf(int label) const;

private:
    int classify(const char *data, int bytes) const;

    QString m_path;
    int m_rate;
    int m_channels;
    QList<KnownTone> m_tones;
    qint64 m_offset = 0;
    std::vector<int> m_labels;
};

// The 16-bit sample values in the disk driver's output file from byte
// `from` on.
inline QSet<qint16> heardSince(const QString &output, qint64 from)
{
    return sampleValues(CaptureFile(output).since(from));
}

} // namespace testsupport
