// bench_resampler: the reader's rate conversion (PcmReader, over libsoxr)
// beside the windowed sinc it had before and the converters of libsoxr,
// speexdsp and libsamplerate at several qualities, on what the program plays:
// 16-bit mono recordings converted to 16-bit stereo at the output's rate.
// Prints one table: for each conversion and converter, how a stepped sweep
// of tones comes through it, and what it costs.
//
// usage: bench_resampler (takes a few minutes)
// The instruction counts come from callgrind, which the bench runs itself
// on (`bench_resampler --count <setup|convert> <converter> <from> <to>`);
// without valgrind on the PATH those columns read "-".

#include "bytesource.h"
#include "pcmreader.h"

#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>
#include <span>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// A recording: its 16-bit mono samples, and the same as the WAV file the
// reader reads.
struct Recording {
    int rate = 0;
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> wav;
};

void put16(std::vector<std::uint8_t> &out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

Recording recording(int rate, std::vector<std::int16_t> samples)
{
    Recording r{rate, std::move(samples), {}};
    const std::uint32_t bytes = std::uint32_t(r.samples.size() * 2);
    std::vector<std::uint8_t> &w = r.wav;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    put32(w, 36 + bytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(w, 16);
    put16(w, 1);  // PCM
    put16(w, 1);  // mono
    put32(w, std::uint32_t(rate));
    put32(w, std::uint32_t(rate * 2));
    put16(w, 2);
    put16(w, 16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put32(w, bytes);
    for (std::int16_t s : r.samples)
        put16(w, std::uint16_t(s));
    return r;
}

// A tone of `hz` at `level` of full scale, rounded to 16 bits.
Recording tone(int rate, double hz, double level, double seconds)
{
    std::vector<std::int16_t> samples(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::lround(level * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return recording(rate, std::move(samples));
}

std::int16_t toSample(float v)
{
    return std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// One way to convert a whole recording, made for its rates (the set-up a
// sound pays once) and then run to the end of the sound, in pieces as the
// reader reads them. Out comes 16-bit stereo.
class Converter {
public:
    virtual ~Converter() = default;
    virtual std::vector<std::int16_t> convert(const Recording &sound) = 0;
};

// The windowed sinc the reader had before it took libsoxr's: 32 taps at
// the slower rate under a Hann window, cut off at 0.95 of the lower Nyquist
// frequency, tabled for 256 fractions of a frame and taken at the nearest,
// run on both sides of the stereo frames a mono sound was made into.
class SincConverter final : public Converter {
public:
    SincConverter(int from, int to) : m_from(from), m_to(to)
    {
        constexpr int kHalfTaps = 16;
        const double slower = std::min(1.0, double(to) / from);
        const double cutoff = slower * 0.95;
        m_halfTaps = int(std::ceil(kHalfTaps / slower));
        const int taps = 2 * m_halfTaps;
        m_kernel.assign(std::size_t(kPhases + 1) * std::size_t(taps), 0.0f);
        for (int phase = 0; phase <= kPhases; ++phase) {
            const double fraction = double(phase) / kPhases;
            for (int k = 0; k < taps; ++k) {
                const double x = double(k - m_halfTaps + 1) - fraction;
                const double arg = std::numbers::pi * x * cutoff;
                const double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
                const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / (m_halfTaps + 1));
                m_kernel[std::size_t(phase) * std::size_t(taps) + std::size_t(k)] = float(cutoff * sinc * window);
            }
        }
    }
    std::vector<std::int16_t> convert(const Recording &sound) override
    {
        const std::int64_t inFrames = std::int64_t(sound.samples.size());
        std::vector<float> in(std::size_t(2 * inFrames));
        for (std::size_t i = 0; i < sound.samples.size(); ++i)
            in[2 * i] = in[2 * i + 1] = float(sound.samples[i]) / 32768.0f;
        const std::size_t taps = std::size_t(2 * m_halfTaps);
        std::vector<std::int16_t> out;
        for (std::int64_t produced = 0;; ++produced) {
            const std::int64_t scaled = produced * m_from;
            const std::int64_t whole = scaled / m_to;
            if (whole >= inFrames)
                break;
            const std::int64_t phase = (scaled % m_to) * kPhases / m_to;
            const float *kernel = m_kernel.data() + std::size_t(phase) * taps;
            float left = 0, right = 0;
            const std::int64_t first = whole - m_halfTaps + 1;
            for (std::size_t k = 0; k < taps; ++k) {
                const std::int64_t frame = first + std::int64_t(k);
                if (frame < 0 || frame >= inFrames)
                    continue;
                left += in[std::size_t(2 * frame)] * kernel[k];
                right += in[std::size_t(2 * frame + 1)] * kernel[k];
            }
            out.push_back(toSample(left));
            out.push_back(toSample(right));
        }
        return out;
    }

private:
    static constexpr int kPhases = 256;
    int m_from;
    int m_to;
    int m_halfTaps = 0;
    std::vector<float> m_kernel;
};

// The reader itself, from the WAV file's bytes.
class ReaderConverter final : public Converter {
public:
    ReaderConverter(const Recording &sound, int to, winmm::ConverterLibrary &library)
        : m_reader(winmm::PcmReader::open(std::make_unique<winmm::MemorySource>(sound.wav), 1, to, library))
    {
    }
    std::vector<std::int16_t> convert(const Recording &) override
    {
        std::vector<std::int16_t> out;
        std::array<std::int16_t, 2 * 512> block;
        for (std::size_t n; m_reader && (n = m_reader->read(block.data(), 512)) > 0;)
            out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * n));
        return out;
    }

private:
    std::unique_ptr<winmm::PcmReader> m_reader;
};

// A library's converter, fed floats a piece at a time as the reader would
// feed it (mono: the recordings are), its output made 16-bit stereo as the
// reader makes its own.
class LibraryConverter : public Converter {
public:
    std::vector<std::int16_t> convert(const Recording &sound) override
    {
        constexpr std::size_t kPiece = 1024;
        std::vector<float> in(kPiece);
        std::vector<std::int16_t> out;
        for (std::size_t at = 0; at < sound.samples.size(); at += kPiece) {
            const std::size_t n = std::min(kPiece, sound.samples.size() - at);
            for (std::size_t i = 0; i < n; ++i)
                in[i] = float(sound.samples[at + i]) / 32768.0f;
            take(std::span<const float>(in.data(), n), out);
        }
        take({}, out);
        return out;
    }

protected:
    // Converts `in`; an empty `in` ends the sound and drains what is left.
    virtual void take(std::span<const float> in, std::vector<std::int16_t> &out) = 0;
    static void append(const float *converted, std::size_t frames, std::vector<std::int16_t> &out)
    {
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int16_t s = toSample(converted[i]);
            out.push_back(s);
            out.push_back(s);
        }
    }
    std::vector<float> m_out = std::vector<float>(16384);
};

class SoxrConverter final : public LibraryConverter {
public:
    SoxrConverter(int from, int to, unsigned long recipe)
    {
        const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
        soxr_error_t error = nullptr;
        m_soxr = soxr_create(from, to, 1, &error, nullptr, &quality, nullptr);
    }
    ~SoxrConverter() override { soxr_delete(m_soxr); }

private:
    void take(std::span<const float> in, std::vector<std::int16_t> &out) override
    {
        const float *data = in.empty() ? nullptr : in.data();
        std::size_t left = in.size();
        for (;;) {
            std::size_t used = 0, made = 0;
            soxr_process(m_soxr, data, left, &used, m_out.data(), m_out.size(), &made);
            append(m_out.data(), made, out);
            if (data)
                data += used;
            left -= used;
            if (made == 0 && left == 0)
                break;
        }
    }
    soxr_t m_soxr = nullptr;
};

class SpeexConverter final : public LibraryConverter {
public:
    SpeexConverter(int from, int to, int quality)
    {
        int error = 0;
        m_speex = speex_resampler_init(1, spx_uint32_t(from), spx_uint32_t(to), quality, &error);
    }
    ~SpeexConverter() override { speex_resampler_destroy(m_speex); }

private:
    void take(std::span<const float> in, std::vector<std::int16_t> &out) override
    {
        // It has no end of its own: its reach is filled with silence.
        const std::vector<float> silence(in.empty() ? std::size_t(speex_resampler_get_input_latency(m_speex)) : 0);
        const float *data = in.empty() ? silence.data() : in.data();
        spx_uint32_t left = spx_uint32_t(in.empty() ? silence.size() : in.size());
        while (left > 0) {
            spx_uint32_t used = left, made = spx_uint32_t(m_out.size());
            speex_resampler_process_float(m_speex, 0, data, &used, m_out.data(), &made);
            append(m_out.data(), made, out);
            data += used;
            left -= used;
        }
    }
    SpeexResamplerState *m_speex = nullptr;
};

class SamplerateConverter final : public LibraryConverter {
public:
    SamplerateConverter(int from, int to, int kind) : m_ratio(double(to) / from)
    {
        int error = 0;
        m_src = src_new(kind, 1, &error);
    }
    ~SamplerateConverter() override { src_delete(m_src); }

private:
    void take(std::span<const float> in, std::vector<std::int16_t> &out) override
    {
        SRC_DATA d{};
        d.data_in = in.data();
        d.input_frames = long(in.size());
        d.end_of_input = in.empty();
        d.src_ratio = m_ratio;
        for (;;) {
            d.data_out = m_out.data();
            d.output_frames = long(m_out.size());
            src_process(m_src, &d);
            append(m_out.data(), std::size_t(d.output_frames_gen), out);
            d.data_in += d.input_frames_used;
            d.input_frames -= d.input_frames_used;
            if (d.output_frames_gen == 0 && d.input_frames == 0)
                break;
        }
    }
    SRC_STATE *m_src = nullptr;
    double m_ratio;
};

// The reader's converter library, for the reader's own row.
using Library = winmm::ConverterLibrary;
constexpr const char *kSoxrLibrary = "libsoxr.so.0";

struct Candidate {
    const char *name;
    std::unique_ptr<Converter> (*make)(const Recording &sound, int to, Library &library);
};

const Candidate kCandidates[] = {
    {"PcmReader, as the program plays",
     [](const Recording &s, int to, Library &l) -> std::unique_ptr<Converter> {
         return std::make_unique<ReaderConverter>(s, to, l);
     }},
    {"earlier windowed sinc (32 taps)",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SincConverter>(s.rate, to);
     }},
    {"libsoxr, 16-bit (LQ)",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SoxrConverter>(s.rate, to, SOXR_LQ);
     }},
    {"libsoxr, 20-bit (HQ)",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SoxrConverter>(s.rate, to, SOXR_HQ);
     }},
    {"speexdsp, quality 3 (VoIP)",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SpeexConverter>(s.rate, to, 3);
     }},
    {"speexdsp, quality 5 (desktop)",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SpeexConverter>(s.rate, to, 5);
     }},
    {"speexdsp, quality 8",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SpeexConverter>(s.rate, to, 8);
     }},
    {"libsamplerate, fastest sinc",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SamplerateConverter>(s.rate, to, SRC_SINC_FASTEST);
     }},
    {"libsamplerate, medium sinc",
     [](const Recording &s, int to, Library &) -> std::unique_ptr<Converter> {
         return std::make_unique<SamplerateConverter>(s.rate, to, SRC_SINC_MEDIUM_QUALITY);
     }},
};

struct Conversion {
    int from;
    int to;
};
// The recordings' rate to the outputs' two, then what other files meet.
const Conversion kConversions[] = {{22050, 48000}, {22050, 44100}, {44100, 48000}, {8000, 48000}};

const Candidate *candidateNamed(const std::string &name)
{
    for (const Candidate &c : kCandidates) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

// ---- Quality: a stepped sweep of tones ----

void fft(std::vector<std::complex<double>> &a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// What became of one tone: its gain, and the power of everything else
// beside it, below the input's Nyquist frequency (noise and distortion in
// the band) and above it (images the conversion let through), both as
// shares of the tone's power.
struct ToneResult {
    double gainDb = 0;
    double inBandDb = 0;
    double imagesDb = 0;
};

double db(double powerRatio)
{
    return 10 * std::log10(std::max(powerRatio, 1e-30));
}

ToneResult measureTone(const Candidate &candidate, const Conversion &c, double hz, Library &library)
{
    constexpr double kLevel = 0.5;
    constexpr std::size_t kN = 32768;
    const Recording sound = tone(c.from, hz, kLevel, 0.4 + 1.2 * kN / c.to);
    const std::vector<std::int16_t> out = candidate.make(sound, c.to, library)->convert(sound);
    // The middle of the left channel, clear of the start and the end.
    const std::size_t frames = out.size() / 2;
    const std::size_t first = (frames - kN) / 2;
    std::vector<double> y(kN);
    for (std::size_t i = 0; i < kN; ++i)
        y[i] = out[2 * (first + i)] / 32768.0;
    // The tone fitted by least squares at its frequency, and taken away.
    const double w = 2 * std::numbers::pi * hz / c.to;
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (std::size_t i = 0; i < kN; ++i) {
        const double co = std::cos(w * double(i)), si = std::sin(w * double(i));
        cc += co * co;
        ss += si * si;
        cs += co * si;
        yc += y[i] * co;
        ys += y[i] * si;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    const double tonePower = (a * a + b * b) / 2;
    // What is left, windowed (Blackman-Harris) and split at the input's
    // Nyquist frequency.
    std::vector<std::complex<double>> rest(kN);
    double windowPower = 0;
    for (std::size_t i = 0; i < kN; ++i) {
        const double x = 2 * std::numbers::pi * double(i) / kN;
        const double win = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        windowPower += win * win;
        rest[i] = win * (y[i] - a * std::cos(w * double(i)) - b * std::sin(w * double(i)));
    }
    fft(rest);
    double below = 0, above = 0;
    const std::size_t nyquistBin = std::size_t(double(c.from) / 2 / c.to * kN);
    for (std::size_t k = 1; k < kN / 2; ++k)
        (k < nyquistBin ? below : above) += 2 * std::norm(rest[k]) / (double(kN) * windowPower);
    return {10 * std::log10(tonePower / (kLevel * kLevel / 2)), db(below / tonePower), db(above / tonePower)};
}

// Shares of the input's Nyquist frequency: the band a converter should keep
// whole (speech has nearly all of its sound below it), and the edge above.
constexpr int kBandSteps = 80;

struct Quality {
    double lowestDb = 1e9;     // a tone's level, tones to the band's end: lowest
    double highestDb = -1e9;   // and highest
    double gain90Db = 0;       // at 0.9 of the Nyquist frequency
    double gain95Db = 0;       // at 0.95
    double minus3Db = 0;       // where the level falls to -3 dB, as a share of it
    double imagesDb = -300;    // worst images, tones to the band's end
    double edgeImagesDb = -300;  // worst images, tones from there to 0.98
    double inBandDb = -300;    // worst noise and distortion in the band, tones to its end
};

Quality measureQuality(const Candidate &candidate, const Conversion &c, Library &library)
{
    Quality q;
    const double nyquist = c.from / 2.0;
    double previousGain = 0, previousShare = 0;
    bool found3 = false;
    // Steps of 1/100 of the input's Nyquist frequency, nudged off the grid
    // so that no tone repeats on a whole number of samples.
    for (int step = 2; step <= 98; ++step) {
        const double share = step / 100.0;
        const ToneResult t
            = measureTone(candidate, c, share * nyquist * (1 + 1e-3 * std::numbers::sqrt2), library);
        if (step <= kBandSteps) {
            q.lowestDb = std::min(q.lowestDb, t.gainDb);
            q.highestDb = std::max(q.highestDb, t.gainDb);
            q.imagesDb = std::max(q.imagesDb, t.imagesDb);
            q.inBandDb = std::max(q.inBandDb, t.inBandDb);
        } else {
            q.edgeImagesDb = std::max(q.edgeImagesDb, t.imagesDb);
        }
        if (step == 90)
            q.gain90Db = t.gainDb;
        if (step == 95)
            q.gain95Db = t.gainDb;
        if (!found3 && t.gainDb < -3) {
            found3 = true;
            q.minus3Db = previousShare + (share - previousShare) * (previousGain + 3) / (previousGain - t.gainDb);
        }
        previousGain = t.gainDb;
        previousShare = share;
    }
    return q;
}

// ---- Cost ----

constexpr double kCostSeconds = 2;

// A phrase-like sound for the cost: a tone that sweeps the band.
Recording costSound(int rate)
{
    std::vector<std::int16_t> samples(std::size_t(rate * kCostSeconds));
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        phase += 2 * std::numbers::pi * (100 + 0.45 * rate * double(i) / double(samples.size())) / rate;
        samples[i] = std::int16_t(std::lround(16000 * std::sin(phase)));
    }
    return recording(rate, std::move(samples));
}

// What callgrind counts: each kept out of line so that it can be named.
[[gnu::noinline]] std::unique_ptr<Converter> costOfSetup(const Candidate &candidate, const Recording &sound, int to,
                                                         Library &library)
{
    return candidate.make(sound, to, library);
}

[[gnu::noinline]] std::size_t costOfConversion(Converter &converter, const Recording &sound)
{
    return converter.convert(sound).size();
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU time to convert a second of sound: the median of five runs.
double cpuMicrosecondsPerSecond(const Candidate &candidate, const Conversion &c, Library &library)
{
    const Recording sound = costSound(c.from);
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const double start = threadSeconds();
        std::unique_ptr<Converter> converter = costOfSetup(candidate, sound, c.to, library);
        costOfConversion(*converter, sound);
        runs.push_back((threadSeconds() - start) / kCostSeconds * 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Instructions callgrind counts in `function` (costOfSetup or
// costOfConversion) for one conversion, run in a child under valgrind; -1
// when it cannot.
double instructions(const char *what, const Candidate &candidate, const Conversion &c)
{
    const std::string command = std::string("valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*")
        + (std::strcmp(what, "setup") == 0 ? "costOfSetup" : "costOfConversion") + "*' /proc/" + std::to_string(getpid())
        + "/exe --count " + what + " '" + candidate.name + "' " + std::to_string(c.from) + " " + std::to_string(c.to)
        + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double collected = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        const char *at = std::strstr(line, "Collected :");
        if (at)
            collected = std::strtod(at + std::strlen("Collected :"), nullptr);
    }
    pclose(pipe);
    return collected;
}

int count(const char *what, const char *name, int from, int to)
{
    const Candidate *candidate = candidateNamed(name);
    if (!candidate)
        return 2;
    Library library(kSoxrLibrary);
    // The library is loaded before what is counted, as the service has it
    // loaded from its first sound on.
    library.get();
    const Recording sound = costSound(from);
    std::unique_ptr<Converter> converter = costOfSetup(*candidate, sound, to, library);
    if (std::strcmp(what, "convert") == 0)
        costOfConversion(*converter, sound);
    return 0;
}

std::string figure(double value, const char *format)
{
    if (value < 0)
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && std::strcmp(argv[1], "--count") == 0)
        return count(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench_resampler\n");
        return 2;
    }
    const bool counting = std::system("valgrind --version >/dev/null 2>&1") == 0;
    Library library(kSoxrLibrary);
    std::printf("| conversion | converter | a tone's level to 0.8 of Nyquist, lowest / highest (dB) | at 0.9 (dB) "
                "| at 0.95 (dB) | -3 dB at | worst images, tones to 0.8 (dB) | worst images, tones 0.8-0.98 (dB) "
                "| worst noise and distortion in the band, tones to 0.8 (dB) | set-up (instructions) "
                "| instructions per second of sound | CPU time per second of sound (median of 5) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Conversion &c : kConversions) {
        for (const Candidate &candidate : kCandidates) {
            const Quality q = measureQuality(candidate, c, library);
            const double setup = counting ? instructions("setup", candidate, c) : -1;
            const double conversion = counting ? instructions("convert", candidate, c) : -1;
            std::printf("| %d -> %d | %s | %.3f / %.3f | %.2f | %.2f | %.3f | %.1f | %.1f | %.1f | %s | %s | %.0f µs |\n",
                        c.from, c.to, candidate.name, q.lowestDb, q.highestDb, q.gain90Db, q.gain95Db, q.minus3Db,
                        q.imagesDb, q.edgeImagesDb, q.inBandDb, figure(setup / 1e6, "%.2f M").c_str(),
                        figure(conversion / kCostSeconds / 1e6, "%.1f M").c_str(),
                        cpuMicrosecondsPerSecond(candidate, c, library));
            std::fflush(stdout);
        }
    }
    return 0;
}
