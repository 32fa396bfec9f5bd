#pragma once

// Start-up work for the first window: what showing it takes that needs no
// application object runs on threads of its own while the application
// object is made.

#include "forms/description.h"

#include <QImage>
#include <QString>

#include <exception>
#include <thread>
#include <utility>
#include <vector>

namespace forms {

// Where the Linux build keeps the picture `id`: "pictures:<number>" with the
// ending of its format for the built-in ones, which Qt looks for in the
// folders of the search path "pictures", first among the resources that the
// assets target builds in (:/pictures). Empty for none.
QString resourcePath(PictureId id);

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
    // Throws what a thread threw.
    void finish();

    // The picture `id`: the one a preparation under way decoded, or decoded
    // now. Null when there is none.
    static QImage picture(PictureId id);

private:
    // Waits for the threads; then throws the first failure of one, once.
    void join();

    struct Picture {
        PictureId id = PictureId::None;
        QImage image;  // written by its own thread until that is joined
    };
    std::vector<std::thread> m_threads;
    std::vector<Picture> m_pictures;
    // One a thread, each written by its own thread until that is joined.
    std::vector<std::exception_ptr> m_failures;
};

} // namespace forms
