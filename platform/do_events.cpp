#include "platform/do_events.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace platform {

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void deliverEveryMouseMove()
{
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

}  // namespace platform
