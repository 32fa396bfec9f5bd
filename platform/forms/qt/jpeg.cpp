#include "jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace forms {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to decode().
struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leaveOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// Holds only plain data and pointers, since an error leaves it by longjmp.
bool decode(jpeg_decompress_struct *info, const QByteArrayView *data, QImage *out)
{
    if (setjmp(reinterpret_cast<ErrorManager *>(info->err)->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(data->data()), static_cast<unsigned long>(data->size()));
    jpeg_read_header(info, TRUE);
    // The byte order of QImage::Format_RGB32, alpha always 0xff.
    info->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(info);
    *out = QImage(int(info->output_width), int(info->output_height), QImage::Format_RGB32);
    if (out->isNull())
        return false;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = out->scanLine(int(info->output_scanline));
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

QImage decodeJpeg(QByteArrayView data)
{
    if (data.isEmpty())
        return {};
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnError;
    errors.manager.output_message = ignoreMessage;
    QImage image;
    const bool decoded = decode(&info, &data, &image);
    jpeg_destroy_decompress(&info);
    return decoded ? image : QImage();
}

} // namespace forms
