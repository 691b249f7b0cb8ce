#include "platform/do_events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace platform {

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Input held back here may already have been read off the window system's connection,
    // and then nothing wakes the event loop for it: the end of a fast drag would stay queued
    // until the pointer moved again. Waking the dispatcher makes the loop look at it as soon
    // as the running handler returns.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

void deliverEveryMouseMove()
{
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

}  // namespace platform
