#include "devicescale.h"

#include <algorithm>
#include <cmath>

namespace forms {

namespace {

// Half-way cases go up, as they do for std::lround, also below 0 (controls
// may start left of their container).
int roundUp(double value)
{
    return int(std::floor(value + 0.5));
}

} // namespace

DeviceScale::DeviceScale(double factor)
{
    if (std::isfinite(factor) && factor > 0)
        m_factor = factor;
}

DeviceScale DeviceScale::ofDpi(int dpi)
{
    return DeviceScale(dpi / 96.0);
}

int DeviceScale::dpi() const
{
    return roundUp(96 * m_factor);
}

int DeviceScale::edge(int position) const
{
    return roundUp(position * m_factor);
}

Rect DeviceScale::rect(const Rect &r) const
{
    const int left = edge(r.x);
    const int top = edge(r.y);
    return {left, top, edge(r.x + r.width) - left, edge(r.y + r.height) - top};
}

int DeviceScale::lineWidth(int width) const
{
    if (width <= 0)
        return 0;
    // A half rounds down for a wide line, which so stays within the pixels
    // it spans; a 1-pixel line is round(factor) wide all the same.
    const int one = std::max(1, roundUp(m_factor));
    return std::max(one, int(std::ceil(width * m_factor - 0.5)));
}

int DeviceScale::fontPixelSize(double points) const
{
    return std::max(1, roundUp(points * 96.0 * m_factor / 72.0));
}

int DeviceScale::fromEdge(int device) const
{
    // The first guess is off by at most one either way; the edges decide.
    int position = int(std::floor(device / m_factor));
    while (edge(position + 1) <= device)
        ++position;
    while (edge(position) > device)
        --position;
    return position;
}

Point DeviceScale::toIndependent(Point device) const
{
    return {fromEdge(device.x), fromEdge(device.y)};
}

Rect DeviceScale::toIndependent(const Rect &device) const
{
    const Point first = toIndependent(Point{device.x, device.y});
    const Point last = toIndependent(Point{device.x + device.width - 1, device.y + device.height - 1});
    return {first.x, first.y, last.x - first.x + 1, last.y - first.y + 1};
}

} // namespace forms
