// Arbitrary bytes as a recording, played the way a click plays one: written
// under a real phrase button's file name in a data folder, then that
// button's Click path (phraseButtonClick, WAVPlay, the sound service). Each
// input plays until it ends or for a bounded while, then WAVStop.

#include "phraseclick.h"
#include "player.h"
#include "soundservice.h"

#include "forms/runtime.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long one input may play; the mixer takes most inputs to their end
// well within it.
constexpr auto PlayLimit = std::chrono::milliseconds(40);

// The recording of the button "Skratt 2".
constexpr const char *Recording = "skratt2.wav";

class Harness {
public:
    Harness() : m_runtime("Pratlux")
    {
        if (!m_folder.isValid() || !QDir(m_folder.path()).mkdir(QStringLiteral("data")))
            std::abort();
        m_runtime.setPath(m_folder.path().toStdString());
        m_file = forms::toSystemNarrow(soundPath(m_folder.path().toStdString(), Recording));
    }

    void play(const std::uint8_t *data, size_t size)
    {
        const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += size_t(n);
        }
        ::close(fd);

        phraseButtonClick(m_player, Recording);
        const winmm::SoundService &service = winmm::systemSoundService();
        const auto until = Clock::now() + PlayLimit;
        while (service.isPlaying() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        m_player.WAVStop();
    }

private:
    QTemporaryDir m_folder;
    forms::Runtime m_runtime;
    SoundPlayer m_player;
    std::string m_file;
};

std::unique_ptr<Harness> &harness()
{
    static std::unique_ptr<Harness> h;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!std::getenv("SDL_AUDIODRIVER"))
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    harness() = std::make_unique<Harness>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    harness()->play(data, size);
    return 0;
}
