#include "capture.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace testsupport {

namespace {

template <typename Fold>
int fold(const QByteArray &samples, Fold f)
{
    int result = 0;
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        result = f(result, int(qFromLittleEndian<qint16>(samples.constData() + i)));
    return result;
}

} // namespace

int loudest(const QByteArray &samples)
{
    return fold(samples, [](int a, int v) { return std::max(a, std::abs(v)); });
}

int highest(const QByteArray &samples)
{
    return fold(samples, [](int a, int v) { return std::max(a, v); });
}

int lowest(const QByteArray &samples)
{
    return fold(samples, [](int a, int v) { return std::min(a, v); });
}

QSet<qint16> sampleValues(const QByteArray &samples)
{
    QSet<qint16> values;
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        values.insert(qFromLittleEndian<qint16>(samples.constData() + i));
    return values;
}

double tonePower(const std::vector<double> &samples, double hz, int rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : samples) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

qint64 CaptureFile::size() const
{
    return QFileInfo(m_path).size();
}

QByteArray CaptureFile::since(qint64 from) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (!file.seek(file.size() < from ? 0 : from & ~qint64(1)))
        return {};
    return file.readAll();
}

} // namespace testsupport
