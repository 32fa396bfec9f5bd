// alsacard: the tests' sound card for ALSA (alsacard.h) for the scripts, so
// that scripts, tests and benchmarks make it one way.
//   alsacard <folder>
// Makes the card in `folder` (which must exist), prints the path of the ALSA
// configuration that defines it (for ALSA_CONFIG_PATH), and plays what is
// written to it at the card's pace into the folder's device.raw until
// SIGTERM, SIGINT or SIGHUP.

#include "alsacard.h"

#include "process.h"
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: alsacard <folder>\n");
        return 2;
    }
    const testsupport::EndingSignals ending;

    QCoreApplication app(argc, argv);
    QString error;
    const std::unique_ptr<testsupport::AlsaCard> card = testsupport::AlsaCard::start(QString::fromLocal8Bit(argv[1]), &error);
    if (!card) {
        std::fprintf(stderr, "alsacard: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(card->configPath()));
    std::fflush(stdout);
    ending.wait();
    return 0;
}
