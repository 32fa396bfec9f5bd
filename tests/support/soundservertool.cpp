// soundserver: the private sound server of soundserver.h for the scripts
// (scripts/lib/soundserver.sh), so that scripts, tests and benchmarks start
// it one way.
//   soundserver <pulseaudio|pipewire>
// Once the server serves, prints its address (what PULSE_SERVER is set to)
// and its folder, a line each, and keeps it until SIGTERM, SIGINT or SIGHUP,
// then stops it. What its sink plays is read and thrown away with the folder.

#include "soundserver.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <pthread.h>

int main(int argc, char **argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "pulseaudio") != 0 && std::strcmp(argv[1], "pipewire") != 0)) {
        std::fprintf(stderr, "usage: soundserver <pulseaudio|pipewire>\n");
        return 2;
    }
    // Blocked before any thread starts, so that every thread leaves them to
    // the wait below.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    QCoreApplication app(argc, argv);
    testsupport::SoundServer server(std::strcmp(argv[1], "pipewire") == 0 ? testsupport::SoundServer::Kind::PipeWire
                                                                          : testsupport::SoundServer::Kind::PulseAudio);
    const QString error = server.isValid() ? server.start() : QStringLiteral("no scratch folder");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "soundserver: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(server.address()), qPrintable(server.folder()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
