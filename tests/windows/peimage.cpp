/*
 * Parses a 64-bit PE executable held in memory into an Image. Parser reads the headers first,
 * which fill the data directories and the section table; offsetOf then maps addresses from those
 * directories to file offsets for the import tables and the resource tree. Every read goes through
 * Reader, which refuses out-of-bounds reads and only remembers them, so parse checks once at the
 * end.
 */
#include "peimage.h"

#include <QtEndian>

namespace pe {

namespace {

constexpr quint16 Pe32Plus = 0x20B;
constexpr int ImportDirectory = 1;
constexpr int ResourceDirectory = 2;
constexpr int DelayImportDirectory = 13;
constexpr quint32 HighBit = 0x80000000u;

// Reads the file through bounds checks: a read past the end sets `bad` and
// yields zero, so a malformed file ends in an error, never in a wild read.
class Reader {
public:
    // Holds a reference, so the bytes must outlive the Reader; read() keeps them alive for the
    // whole parse.
    explicit Reader(const QByteArray &data) : m_data(data) {}

    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset + length <= m_data.size();
    }
    quint16 u16(qint64 offset)
    {
        if (!has(offset, 2))
            return fail<quint16>();
        return qFromLittleEndian<quint16>(m_data.constData() + offset);
    }
    quint32 u32(qint64 offset)
    {
        if (!has(offset, 4))
            return fail<quint32>();
        return qFromLittleEndian<quint32>(m_data.constData() + offset);
    }
    QByteArray bytes(qint64 offset, qint64 length)
    {
        if (!has(offset, length))
            return fail<QByteArray>();
        return m_data.mid(offset, length);
    }
    QString latin1String(qint64 offset)
    {
        if (!has(offset, 1))
            return fail<QString>();
        // The string must end in a NUL inside the file; one that runs to the end is a bad read.
        const qsizetype end = m_data.indexOf('\0', offset);
        if (end < 0)
            return fail<QString>();
        return QString::fromLatin1(m_data.constData() + offset, end - offset);
    }
    // A length-prefixed UTF-16 string, as resource names are stored.
    QString countedString(qint64 offset)
    {
        // For example, a count of 5 needs 10 bytes after the 2-byte count and yields five UTF-16
        // units.
        const quint16 units = u16(offset);
        if (!has(offset + 2, 2 * qint64(units)))
            return fail<QString>();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(m_data.constData() + offset + 2), units);
    }
    bool bad() const { return m_bad; }
    // For what the file points at but cannot hold.
    void markBad() { m_bad = true; }

private:
    template <typename T>
    T fail()
    {
        m_bad = true;
        // Zero for numbers and empty for bytes and strings, so callers carry on harmlessly until
        // bad() is checked.
        return T{};
    }

    const QByteArray &m_data;
    bool m_bad = false;
};

struct Section {
    quint32 virtualAddress;
    quint32 virtualSize;
    quint32 rawOffset;
    quint32 rawSize;
};

class Parser {
public:
    explicit Parser(const QByteArray &file) : m_read(file) {}

    std::optional<Image> parse(QString *error)
    {
        const QString why = parseHeaders();
        if (!why.isEmpty()) {
            *error = why;
            return std::nullopt;
        }
        m_image.imports = importNames(ImportDirectory, 20, 12);
        m_image.delayImports = importNames(DelayImportDirectory, 32, 4);
        // value() gives a zero pair when the header listed fewer directories, which reads as no
        // resources.
        const auto [resourceRva, resourceSize] = m_directories.value(ResourceDirectory);
        if (resourceRva != 0 && resourceSize != 0)
            readResourceLevel(resourceRva, 0, 0, Resource{});
        // One check covers every read made while walking the imports and the resources.
        if (m_read.bad()) {
            *error = QStringLiteral("an offset in the file points past its end");
            return std::nullopt;
        }
        return m_image;
    }

private:
    QString parseHeaders()
    {
        if (m_read.u16(0) != 0x5A4D)
            return QStringLiteral("no MZ header");
        const qint64 peHeader = m_read.u32(0x3C);
        if (m_read.u32(peHeader) != 0x00004550)
            return QStringLiteral("no PE signature");
        m_image.machine = m_read.u16(peHeader + 4);
        const int sectionCount = m_read.u16(peHeader + 6);
        const qint64 optionalSize = m_read.u16(peHeader + 20);
        const qint64 optional = peHeader + 24;
        if (m_read.u16(optional) != Pe32Plus)
            return QStringLiteral("not a 64-bit (PE32+) image");
        m_image.subsystem = m_read.u16(optional + 68);
        const quint32 directoryCount = m_read.u32(optional + 108);
        for (quint32 i = 0; i < qMin<quint32>(directoryCount, 16); ++i)
            m_directories.append({m_read.u32(optional + 112 + 8 * i), m_read.u32(optional + 116 + 8 * i)});
        // The section table starts right after the optional header, whose size the file header
        // gives.
        const qint64 sections = optional + optionalSize;
        for (int i = 0; i < sectionCount; ++i) {
            const qint64 at = sections + 40 * i;
            // Read out of file order to match Section: address at 12, virtual size at 8, raw
            // offset at 20, raw size at 16 of each 40-byte entry.
            m_sections.append({m_read.u32(at + 12), m_read.u32(at + 8), m_read.u32(at + 20), m_read.u32(at + 16)});
        }
        if (m_read.bad())
            return QStringLiteral("the headers run past the end of the file");
        return {};
    }

    // The file offset of a relative virtual address, or -1 where no section's
    // data holds it.
    qint64 offsetOf(quint32 rva) const
    {
        for (const Section &s : m_sections) {
            // With address 0x1000, virtual size 0x2000, raw size 0x800 and raw offset 0x400,
            // address 0x1200 maps to 0x600, while 0x1900 lies in the section but past its file
            // data and gives -1.
            const quint32 extent = qMax(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) {
                const quint32 into = rva - s.virtualAddress;
                return into < s.rawSize ? qint64(s.rawOffset) + into : -1;
            }
        }
        return -1;
    }

    // The DLL names of an import table: descriptors of `size` bytes, each
    // naming its DLL by the address at `nameField`, up to an all-zero one.
    QStringList importNames(int directory, int size, int nameField)
    {
        QStringList names;
        const quint32 rva = m_directories.value(directory).first;
        if (rva == 0)
            return names;
        const qint64 table = offsetOf(rva);
        if (table < 0) {
            m_read.markBad();
            return names;
        }
        // The loop also stops on the first bad read, so a table lacking its all-zero terminator
        // ends at the file's end.
        for (qint64 at = table; !m_read.bad(); at += size) {
            const QByteArray descriptor = m_read.bytes(at, size);
            if (descriptor.count('\0') == size)
                break;
            const qint64 name = offsetOf(m_read.u32(at + nameField));
            names.append(m_read.latin1String(name));
        }
        return names;
    }

    // One level of the resource tree (type, then name, then language): named
    // entries first, then numbered ones; each leads to a deeper level or, at
    // the third, to the data.
    void readResourceLevel(quint32 rootRva, quint32 directory, int level, const Resource &path)
    {
        const qint64 root = offsetOf(rootRva);
        // Depth is capped at three levels and the directories visited at 4096, so entries that
        // keep pointing at the same directories cannot multiply the work without end.
        if (root < 0 || level > 2 || ++m_directoriesSeen > 4096) {
            m_read.markBad();
            return;
        }
        const qint64 at = root + directory;
        // Named and numbered entry counts sit at 12 and 14 of the directory header; the 8-byte
        // entries follow from 16.
        const int entries = m_read.u16(at + 12) + m_read.u16(at + 14);
        for (int i = 0; i < entries && !m_read.bad(); ++i) {
            const qint64 entry = at + 16 + 8 * i;
            const quint32 name = m_read.u32(entry);
            const quint32 target = m_read.u32(entry + 4);
            Resource resource = path;
            // A name with the high bit set is an offset from the tree's root to a counted string
            // and gets number -1; otherwise its low 16 bits are the number, so 0x0003 gives 3.
            const int number = (name & HighBit) ? -1 : int(name & 0xFFFF);
            const QString text = (name & HighBit) ? m_read.countedString(root + (name & ~HighBit)) : QString();
            if (level == 0) {
                resource.type = number;
                resource.typeName = text;
            } else if (level == 1) {
                resource.id = number;
                resource.idName = text;
            } else {
                resource.language = number;
            }
            // A target with the high bit set is a subdirectory offset from the root; without it,
            // only the third level may point at a data entry, whose address and size give the
            // bytes, and one at a higher level marks the file bad.
            if (target & HighBit) {
                readResourceLevel(rootRva, target & ~HighBit, level + 1, resource);
            } else if (level == 2) {
                const qint64 dataEntry = root + target;
                const qint64 data = offsetOf(m_read.u32(dataEntry));
                resource.data = m_read.bytes(data, m_read.u32(dataEntry + 4));
                m_image.resources.append(resource);
            } else {
                m_read.markBad();
            }
        }
    }

    Reader m_read;
    Image m_image;
    QList<QPair<quint32, quint32>> m_directories;
    QList<Section> m_sections;
    int m_directoriesSeen = 0;
};

} // namespace

QList<Resource> Image::resourcesOfType(int type) const
{
    QList<Resource> found;
    // Types stored as strings carry -1, so they match only a request for -1.
    for (const Resource &r : resources) {
        if (r.type == type)
            found.append(r);
    }
    return found;
}

std::optional<Image> read(const QByteArray &file, QString *error)
{
    return Parser(file).parse(error);
}

} // namespace pe
