#pragma once

// What a test needs to know of a built Windows executable, read from the PE
// file itself: its machine and subsystem, its resources and the DLLs it
// imports, directly or delay-loaded.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pe {

inline constexpr int RtIcon = 3;
inline constexpr int RtRcData = 10;
inline constexpr int RtGroupIcon = 14;
inline constexpr int RtVersion = 16;

struct Resource {
    // Types and names given as strings rather than numbers read as -1; the
    // string is kept beside.
    int type = -1;
    int id = -1;
    int language = -1;
    QString typeName;
    QString idName;
    QByteArray data;
};

struct Image {
    quint16 machine = 0;
    quint16 subsystem = 0;
    QList<Resource> resources;
    QStringList imports;
    QStringList delayImports;

    QList<Resource> resourcesOfType(int type) const;
};

// The image, or nullopt with the reason in `error` when the file is not a
// well-formed 64-bit PE file (every offset it holds is checked before use).
std::optional<Image> read(const QByteArray &file, QString *error);

} // namespace pe
