#pragma once

// Start-up work for the first window: what showing it takes that needs no
// application object runs on threads of its own while the application
// object is made.

#include <QByteArray>
#include <QImage>

#include <thread>
#include <vector>

namespace forms {

struct FormDesc;

class StartupPreparation {
public:
    // Starts reading the font configuration (the most of what the first text
    // costs) and decoding the pictures of `desc`, each on a thread of its own.
    explicit StartupPreparation(const FormDesc &desc);
    // Waits for what is still running.
    ~StartupPreparation();
    StartupPreparation(const StartupPreparation &) = delete;
    StartupPreparation &operator=(const StartupPreparation &) = delete;

    // Waits for the threads, then makes the fonts ready for the window: call
    // it once the application object exists, before the window is built.
    void finish();

    // The picture at `path` (a Qt resource or file): the one a preparation
    // under way decoded, or decoded now. Null when there is none.
    static QImage picture(const char *path);

private:
    void join();

    struct Picture {
        QByteArray path;
        QImage image;  // written by its own thread until that is joined
    };
    std::vector<std::thread> m_threads;
    std::vector<Picture> m_pictures;
};

} // namespace forms
