#include "jpegwriter.h"

#include <QIODevice>
#include <QImage>

#include <array>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours keeps the message and jumps back to Compression::run, so the encoder
// can give up and the destructor still releases the library's memory.
struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void exitWithError(j_common_ptr info)
{
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Hands the compressed bytes to a QIODevice in blocks.
struct Destination
{
    jpeg_destination_mgr pub;
    QIODevice *device;
    std::array<JOCTET, 16384> buffer;
};

Destination *destinationOf(j_compress_ptr info)
{
    return reinterpret_cast<Destination *>(info->dest);
}

void startBlock(j_compress_ptr info)
{
    Destination *destination = destinationOf(info);
    destination->pub.next_output_byte = destination->buffer.data();
    destination->pub.free_in_buffer = destination->buffer.size();
}

void writeBytes(j_compress_ptr info, std::size_t count)
{
    Destination *destination = destinationOf(info);
    const auto *bytes = reinterpret_cast<const char *>(destination->buffer.data());
    if (destination->device->write(bytes, qint64(count)) != qint64(count))
        ERREXIT(info, JERR_FILE_WRITE);
}

// libjpeg calls this only when the whole block is full.
boolean writeFullBlock(j_compress_ptr info)
{
    writeBytes(info, destinationOf(info)->buffer.size());
    startBlock(info);
    return TRUE;
}

void writeLastBlock(j_compress_ptr info)
{
    Destination *destination = destinationOf(info);
    writeBytes(info, destination->buffer.size() - destination->pub.free_in_buffer);
}

class Compression
{
public:
    explicit Compression(QIODevice *device)
    {
        m_info.err = jpeg_std_error(&m_errors.pub);
        m_errors.pub.error_exit = exitWithError;
        m_destination.pub.init_destination = startBlock;
        m_destination.pub.empty_output_buffer = writeFullBlock;
        m_destination.pub.term_destination = writeLastBlock;
        m_destination.device = device;
    }

    // Safe whether or not jpeg_create_compress ran or finished: the library
    // frees only what its memory manager holds, and that starts out null.
    ~Compression() { jpeg_destroy_compress(&m_info); }

    Compression(const Compression &) = delete;
    Compression &operator=(const Compression &) = delete;

    bool run(const QImage &rgb, int quality, int dotsPerInch);
    QString message() const { return QString::fromLocal8Bit(m_errors.message); }

private:
    jpeg_compress_struct m_info{};
    ErrorManager m_errors{};
    Destination m_destination{};
};

bool Compression::run(const QImage &rgb, int quality, int dotsPerInch)
{
    // From here to the end only trivially destructible objects live on the
    // stack, so the jump from exitWithError skips no destructor.
    if (setjmp(m_errors.jump))
        return false;

    jpeg_create_compress(&m_info);
    m_info.dest = &m_destination.pub;
    m_info.image_width = JDIMENSION(rgb.width());
    m_info.image_height = JDIMENSION(rgb.height());
    m_info.input_components = 3;
    m_info.in_color_space = JCS_RGB;

    jpeg_set_defaults(&m_info);
    jpeg_set_colorspace(&m_info, JCS_YCbCr);
    jpeg_set_quality(&m_info, quality, TRUE);
    // Full-resolution chroma keeps the thin red and white edges of the
    // lettering clean.
    for (int i = 0; i < m_info.num_components; ++i) {
        m_info.comp_info[i].h_samp_factor = 1;
        m_info.comp_info[i].v_samp_factor = 1;
    }
    m_info.optimize_coding = FALSE;
    m_info.dct_method = JDCT_ISLOW;
    m_info.restart_in_rows = 1;
    m_info.write_JFIF_header = TRUE;
    m_info.JFIF_major_version = 1;
    m_info.JFIF_minor_version = 2;
    m_info.density_unit = 1;
    m_info.X_density = UINT16(dotsPerInch);
    m_info.Y_density = UINT16(dotsPerInch);

    jpeg_start_compress(&m_info, TRUE);
    while (m_info.next_scanline < m_info.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(m_info.next_scanline)));
        jpeg_write_scanlines(&m_info, &row, 1);
    }
    jpeg_finish_compress(&m_info);
    return true;
}

} // namespace

JpegWriter::JpegWriter(QIODevice *device)
    : m_device(device)
{
}

void JpegWriter::setQuality(int quality)
{
    m_quality = quality;
}

void JpegWriter::setDotsPerInch(int dotsPerInch)
{
    m_dotsPerInch = dotsPerInch;
}

bool JpegWriter::write(const QImage &image)
{
    if (image.isNull()) {
        m_errorString = QStringLiteral("The picture is empty.");
        return false;
    }
    if (!m_device || !m_device->isWritable()) {
        m_errorString = QStringLiteral("The output is not open for writing.");
        return false;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Compression compression(m_device);
    if (!compression.run(rgb, m_quality, m_dotsPerInch)) {
        m_errorString = compression.message();
        return false;
    }
    m_errorString.clear();
    return true;
}

QString JpegWriter::errorString() const
{
    return m_errorString;
}
