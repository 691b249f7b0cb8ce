#include "platform/image_transfer.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

void sendRepaintsThroughTheConnection()
{
    // Read once by the xcb plugin when it connects, hence before the QApplication.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArray("1"));
}

}  // namespace platform
