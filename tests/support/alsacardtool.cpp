// alsacard: the tests' sound card for ALSA (alsacard.h) for the scripts, so
// that scripts, tests and benchmarks make it one way.
//   alsacard <folder>
// Makes the card in `folder` (which must exist), prints the path of the ALSA
// configuration that defines it (for ALSA_CONFIG_PATH), and plays what is
// written to it at the card's pace into the folder's device.raw until
// SIGTERM, SIGINT or SIGHUP.

#include "alsacard.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <pthread.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: alsacard <folder>\n");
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
    QString error;
    const std::unique_ptr<testsupport::AlsaCard> card = testsupport::AlsaCard::start(QString::fromLocal8Bit(argv[1]), &error);
    if (!card) {
        std::fprintf(stderr, "alsacard: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(card->configPath()));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
