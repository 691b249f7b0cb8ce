#include "platform/do_events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

namespace platform {

namespace {

// Wakes the event loop once, as it is about to wait, if DoEvents may have held input back
// since it last waited.
class HeldInputWaker {
public:
    void inputMayBeHeld()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher == nullptr)
            return;
        // A QPointer, so that a dispatcher made after this one was destroyed is watched even
        // at the same address.
        if (dispatcher != m_watched) {
            m_watched = dispatcher;
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                             [this, dispatcher] {
                                 if (!m_pending)
                                     return;
                                 m_pending = false;
                                 dispatcher->wakeUp();
                             });
        }
        m_pending = true;
    }

private:
    QPointer<QAbstractEventDispatcher> m_watched;
    bool m_pending = false;
};

}  // namespace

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
    // until the pointer moved again. The loop is woken when it is about to wait rather than
    // now: a stroke step calls DoEvents twice, and a wake-up now would only make the second
    // call look at the connection again, for input it holds back once more. One wake-up per
    // wait covers every call since the last one.
    static HeldInputWaker waker;
    waker.inputMayBeHeld();
}

void deliverEveryMouseMove()
{
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

}  // namespace platform
