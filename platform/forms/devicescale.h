#pragma once

// How the window's device-independent pixels (the description's twips / 15)
// become the screen's pixels at its scale: Qt's device pixel ratio on
// Linux, the window's dots per inch / 96 on Windows. Both faces place and
// draw by this one rule, so that the two builds agree, and at 100 % it
// gives the description's pixels unchanged.

#include "rules.h"

namespace forms {

class DeviceScale {
public:
    // 100 %.
    constexpr DeviceScale() = default;
    // `factor` device pixels to the device-independent pixel; anything but a
    // positive, finite factor is taken as 1.
    explicit DeviceScale(double factor);
    // The scale of a screen of `dpi` dots per inch, 96 being 100 %.
    static DeviceScale ofDpi(int dpi);

    double factor() const { return m_factor; }
    // The dots per inch of this scale, as Windows counts them.
    int dpi() const;

    // The device pixel at which an edge `position` device-independent
    // pixels from the origin lies. Every edge is rounded on its own, so
    // that controls that meet meet on the screen too, with no seam and no
    // overlap, however their sizes round.
    int edge(int position) const;
    // A rectangle with each of its edges placed by edge().
    Rect rect(const Rect &r) const;

    // The width of a line `width` pixels wide: a 1-pixel line is one line
    // of round(factor) pixels, never 0; a wider one is its width scaled,
    // never reaching into a pixel beyond those it spans.
    int lineWidth(int width = 1) const;

    // The height in pixels of a font of `points`, at least 1.
    int fontPixelSize(double points) const;

    // The device-independent pixel that a device pixel belongs to, by the
    // same rounding as edge(): the mouse reaches what is drawn under it.
    Point toIndependent(Point device) const;
    // The device-independent rectangle that covers a device rectangle
    // anchored at the origin, such as a window's inside.
    Rect toIndependent(const Rect &device) const;

    friend bool operator==(const DeviceScale &, const DeviceScale &) = default;

private:
    int fromEdge(int device) const;

    double m_factor = 1.0;
};

} // namespace forms
