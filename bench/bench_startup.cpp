// bench_startup: start-up to the first painted frame, and peak resident
// memory, of Pratlux beside a bare program on the same X display.
//
//   bench_startup [--bare <name>] [--target <ratio>] <runs> <pratlux> <bare>
//
// The bare program is a bare Qt one unless named otherwise; the start-up
// target is a ratio below 1.3, or at most the ratio given. Either program
// may be a script that starts the real one (under Wine, say) by exec,
// keeping its process.
//
// Watches from outside, so neither program is changed: it starts a program,
// waits for its top-level window to be mapped, and reads one row through the
// middle of the window back from the X server until it is no longer all
// black, which it is until the program's first frame reaches the server
// (the display's root must be black, as with Xvfb -br, and nothing else on
// it). Peak resident memory is VmHWM one second after that frame. The
// programs start in turn, after one start of each that warms the caches and
// is not counted. Prints a Markdown table.

#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Sample {
    double firstFrameMs = NAN;
    long peakKiB = -1;
};

long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

class Display {
public:
    Display() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Display() { xcb_disconnect(m_connection); }
    bool isValid() const { return !xcb_connection_has_error(m_connection); }

    // The next top-level window mapped that is larger than a token, or 0
    // when none is within `limit`. Wine maps small helper windows of its own.
    xcb_window_t waitForMap(Clock::duration limit)
    {
        const auto until = Clock::now() + limit;
        for (;;) {
            while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
                if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY)
                    continue;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event.get())->window;
                Reply<xcb_get_geometry_reply_t> geometry{
                    xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
                if (geometry && geometry->width >= 100 && geometry->height >= 100)
                    return window;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left <= 0ms)
                return 0;
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(left.count()));
        }
    }

    // Whether the middle row of the window holds anything but black.
    bool isPainted(xcb_window_t window)
    {
        Reply<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr)};
        if (!geometry)
            return false;
        Reply<xcb_get_image_reply_t> image{xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, int16_t(geometry->height / 2),
                          geometry->width, 1, ~0u),
            nullptr)};
        if (!image)
            return false;
        const uint8_t *data = xcb_get_image_data(image.get());
        const int length = xcb_get_image_data_length(image.get());
        return std::any_of(data, data + length, [](uint8_t b) { return b != 0; });
    }

    void drain()
    {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
        }
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
};

Sample measure(Display &display, const char *program)
{
    Sample sample;
    display.drain();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program, program, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return sample;
    if (const xcb_window_t window = display.waitForMap(20s)) {
        const auto until = Clock::now() + 20s;
        while (!display.isPainted(window) && Clock::now() < until) {
        }
        if (Clock::now() < until) {
            sample.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::this_thread::sleep_for(1s);
            sample.peakKiB = peakResidentKiB(pid);
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return sample;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

double percentile90(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[std::min(v.size() - 1, size_t(0.9 * double(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    std::string bareName = "bare Qt";
    double target = 1.3;
    bool below = true;
    for (; argc > 2 && std::strncmp(argv[1], "--", 2) == 0; argc -= 2, argv += 2) {
        if (std::strcmp(argv[1], "--bare") == 0) {
            bareName = argv[2];
        } else if (std::strcmp(argv[1], "--target") == 0) {
            target = std::atof(argv[2]);
            below = false;
        } else {
            argc = 0;
        }
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_startup [--bare <name>] [--target <ratio>] <runs> <pratlux> <bare>\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    Display display;
    if (!display.isValid()) {
        std::fprintf(stderr, "bench_startup: no X display\n");
        return 1;
    }
    std::vector<double> frame[2], peak[2];
    for (int run = -1; run < runs; ++run) {
        for (int p = 0; p < 2; ++p) {
            const Sample s = measure(display, argv[2 + p]);
            if (std::isnan(s.firstFrameMs) || s.peakKiB < 0) {
                std::fprintf(stderr, "bench_startup: %s showed no frame\n", argv[2 + p]);
                return 1;
            }
            if (run >= 0) {
                frame[p].push_back(s.firstFrameMs);
                peak[p].push_back(double(s.peakKiB) / 1024.0);
            }
        }
    }
    const double frameRatio = median(frame[0]) / median(frame[1]);
    const double peakRatio = median(peak[0]) / median(peak[1]);
    std::printf("| %-40s | %-17s | %-17s | %-7s | %-6s | %-4s |\n", "measurement (median of runs; p90)", "Pratlux",
                bareName.c_str(), "ratio", "target", "met");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(19, '-').c_str(),
                std::string(19, '-').c_str(), std::string(9, '-').c_str(), std::string(8, '-').c_str(),
                std::string(6, '-').c_str());
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.1f ms; %.1f", median(frame[0]), percentile90(frame[0]));
    std::snprintf(b, sizeof b, "%.1f ms; %.1f", median(frame[1]), percentile90(frame[1]));
    char targetText[16];
    std::snprintf(targetText, sizeof targetText, "%s %.2g", below ? "<" : "<=", target);
    const bool met = below ? frameRatio < target : frameRatio <= target;
    std::printf("| %-40s | %-17s | %-17s | %-7.2f | %-6s | %-4s |\n", "start-up to first painted frame", a, b, frameRatio,
                targetText, met ? "yes" : "NO");
    std::snprintf(a, sizeof a, "%.1f MiB", median(peak[0]));
    std::snprintf(b, sizeof b, "%.1f MiB", median(peak[1]));
    std::printf("| %-40s | %-17s | %-17s | %-7.2f | %-6s | %-4s |\n", "peak resident memory", a, b, peakRatio, "< 1.5",
                peakRatio < 1.5 ? "yes" : "NO");
    std::printf("\n%d runs each, alternating, after one warm-up start of each\n", runs);
    return 0;
}
