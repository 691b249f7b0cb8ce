#include "platform/image_context.h"

namespace platform {

HDC hdcOf(QImage& image)
{
    HDC hdc;
    if (image.isNull())
        return hdc;
    hdc.bits = reinterpret_cast<std::uint32_t*>(image.bits());
    hdc.width = image.width();
    hdc.height = image.height();
    hdc.stride = image.bytesPerLine() / 4;
    return hdc;
}

}  // namespace platform
