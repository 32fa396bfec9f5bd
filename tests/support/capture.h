#pragma once

// What a test heard: signed 16-bit little-endian samples, as SDL's disk
// driver writes them and as the private sound server records them.

#include <QByteArray>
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

// The 16-bit sample values in the disk driver's output file from byte
// `from` on.
inline QSet<qint16> heardSince(const QString &output, qint64 from)
{
    return sampleValues(CaptureFile(output).since(from));
}

} // namespace testsupport
