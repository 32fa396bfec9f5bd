// soundserver: the private sound server of soundserver.h for the scripts
// (scripts/lib/soundserver.sh), so that scripts, tests and benchmarks start
// it one way.
//   soundserver [--sink-format s16le|float32le] <pulseaudio|pipewire>
// Once the server serves, prints its address (what PULSE_SERVER is set to)
// and its folder, a line each, and keeps it until SIGTERM, SIGINT or SIGHUP,
// then stops it. The sink plays 16-bit samples unless told. What it plays is
// read and dropped as it comes: PulseAudio's pipe sink writes silence while
// nothing plays, 192 KB a second, and no script reads it.

#include "soundserver.h"
#include "process.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    using testsupport::SoundServer;
    SoundServer::SinkFormat format = SoundServer::SinkFormat::S16;
    int at = 1;
    bool known = true;
    if (argc == 4 && std::strcmp(argv[1], "--sink-format") == 0) {
        if (std::strcmp(argv[2], "float32le") == 0)
            format = SoundServer::SinkFormat::Float32;
        else
            known = std::strcmp(argv[2], "s16le") == 0;
        at = 3;
    }
    if (!known || at != argc - 1
        || (std::strcmp(argv[at], "pulseaudio") != 0 && std::strcmp(argv[at], "pipewire") != 0)) {
        std::fprintf(stderr, "usage: soundserver [--sink-format s16le|float32le] <pulseaudio|pipewire>\n");
        return 2;
    }
    const testsupport::EndingSignals ending;

    QCoreApplication app(argc, argv);
    SoundServer server(std::strcmp(argv[at], "pipewire") == 0 ? SoundServer::Kind::PipeWire
                                                              : SoundServer::Kind::PulseAudio,
                       format, SoundServer::Recording::Dropped);
    const QString error = server.isValid() ? server.start() : QStringLiteral("no scratch folder");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "soundserver: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(server.address()), qPrintable(server.folder()));
    std::fflush(stdout);
    ending.wait();
    return 0;
}
