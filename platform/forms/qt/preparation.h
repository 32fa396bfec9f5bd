#pragma once

// Start-up work for the first window: what showing it takes that needs no
// application object runs on threads of its own. The font configuration is
// read while the application object is made; the pictures are decoded from
// then on, while the main thread waits for the fonts and builds the window.

#include <QByteArray>
#include <QImage>

#include <thread>
#include <vector>

namespace forms {

struct FormDesc;

class StartupPreparation {
public:
    // Starts reading the font configuration (the most of what the first text
    // costs) on a thread of its own.
    explicit StartupPreparation(const FormDesc &desc);
    // Waits for what is still running.
    ~StartupPreparation();
    StartupPreparation(const StartupPreparation &) = delete;
    StartupPreparation &operator=(const StartupPreparation &) = delete;

    // Starts decoding the pictures of the description, each on a thread of
    // its own, waits for the font configuration, then makes the fonts ready
    // for the window: call it once the application object exists, before
    // the window is built.
    void finish();

    // The picture at `path` (a Qt resource or file): the one a preparation
    // under way decoded, or decoded now. Null when there is none.
    static QImage picture(const char *path);

private:
    void join();

    struct Picture {
        QByteArray path;
        QImage image;  // written by `decoder` until that is joined
        std::thread decoder;
        bool decoded = false;
        // Waits for the decoder; whether the picture was decoded here.
        bool wait();
    };
    std::thread m_fonts;
    // Sized once, so that the decoders' pictures stay where they are.
    std::vector<Picture> m_pictures;
};

} // namespace forms
