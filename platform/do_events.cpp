#include "platform/do_events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace platform {

void DoEvents()
{
    // How many DoEvents calls are running, one inside another. Window-system input never
    // runs inside one, but posted events do (the ExcludeUserInputEvents flag does not hold
    // them back), and with glib every wake-up lets the next nested call deliver one more of
    // them: a backlog of posted moves would nest one level per move.
    static int running = 0;
    ++running;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    --running;
    if (running > 0)
        return;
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
