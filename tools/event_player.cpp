#include "tools/event_player.h"

#include "editor/form1.h"
#include "platform/mouse_delivery.h"
#include "platform/mouse_event_args.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <cstdint>

namespace replay {

// Counts every event QApplication delivers, to any object, so that processUntilIdle can tell
// a round that did nothing from one that did (Qt 6 has no "are events pending" query).
class EventPlayer::EventCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++m_count;
        return false;
    }
    std::uint64_t count() const { return m_count; }

private:
    std::uint64_t m_count = 0;
};

namespace {

// A round can deliver nothing only once everything posted has been handled; the cap keeps a
// widget that reposts forever (none of ours does) from hanging the replay.
constexpr int MaxIdleRounds = 1000;

// The Qt button a down or up of B presses or releases. Any button without a handler bit would
// give the handler Button 0; Back is one every mouse with side buttons has.
Qt::MouseButton pressedButton(int B)
{
    return B == 0 ? Qt::BackButton : platform::qtButton(static_cast<std::int16_t>(B));
}

}  // namespace

EventPlayer::EventPlayer(editor::Form1& form)
    : m_form(form), m_counter(std::make_unique<EventCounter>())
{
    QCoreApplication::instance()->installEventFilter(m_counter.get());
}

EventPlayer::~EventPlayer()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(m_counter.get());
}

std::optional<QString> EventPlayer::play(const script::ScriptEvent& event)
{
    QWidget* canvas = m_form.Picture1;
    const QPointF canvasPoint = QPointF(event.x, event.y) + m_form.Picture1->canvasArea().topLeft();
    switch (event.kind) {
    case script::EventKind::Size:
        // The size slider's range depends on the picture (the sample's is narrower), which an
        // earlier `open` may have changed, so it is checked here rather than in the script.
        if (event.value < m_form.HScroll1->minimum() || event.value > m_form.HScroll1->maximum())
            return QStringLiteral("size: V %1 is outside the slider's range %2..%3")
                .arg(event.value)
                .arg(m_form.HScroll1->minimum())
                .arg(m_form.HScroll1->maximum());
        m_form.HScroll1->setValue(event.value);
        break;
    case script::EventKind::Resize:
        m_form.resizeOutline();
        break;
    case script::EventKind::Undo:
        m_form.undo();
        break;
    case script::EventKind::Redo:
        m_form.redo();
        break;
    case script::EventKind::Strength:
        m_form.HScroll2->setValue(event.value);
        break;
    case script::EventKind::Down: {
        const Qt::MouseButton button = pressedButton(event.value);
        m_held |= button;
        platform::sendMouse(canvas, QEvent::MouseButtonPress, canvasPoint, button, m_held);
        break;
    }
    case script::EventKind::Up: {
        const Qt::MouseButton button = pressedButton(event.value);
        m_held &= ~Qt::MouseButtons(button);
        platform::sendMouse(canvas, QEvent::MouseButtonRelease, canvasPoint, button, m_held);
        break;
    }
    case script::EventKind::Move:
        m_held = platform::qtButtons(static_cast<std::int16_t>(event.value));
        platform::sendMouse(canvas, QEvent::MouseMove, canvasPoint, Qt::NoButton, m_held);
        break;
    case script::EventKind::FormMove:
        platform::sendMouse(&m_form, QEvent::MouseMove, QPointF(event.x, event.y),
                            Qt::NoButton, Qt::NoButton);
        break;
    case script::EventKind::Pan:
        m_form.setViewOffset(QPoint(static_cast<int>(event.x), static_cast<int>(event.y)));
        break;
    case script::EventKind::Open: {
        const QString path = QFile::decodeName(QByteArray::fromStdString(event.path));
        const QString resolved =
            m_folder.isEmpty() || QDir::isAbsolutePath(path) ? path : QDir(m_folder).filePath(path);
        if (std::optional<QString> error = m_form.openPicture(resolved))
            return error;
        // At 100 % from the top-left, whatever the window chose: a recording says where the
        // session went from there.
        m_form.setZoom(document::Zoom{}, QPointF(0, 0));
        m_form.setViewOffset(QPoint(0, 0));
        break;
    }
    case script::EventKind::Zoom:
        if (!m_form.document().hasFile())
            return QStringLiteral("zoom works on a picture of your own, not on the sample");
        m_form.setZoom(document::Zoom{event.value, event.den});
        break;
    }
    processUntilIdle();
    return std::nullopt;
}

std::optional<QString> EventPlayer::play(const std::vector<script::ScriptEvent>& events)
{
    for (const script::ScriptEvent& e : events)
        if (std::optional<QString> error = play(e))
            return QStringLiteral("line %1: %2").arg(e.line).arg(*error);
    return std::nullopt;
}

void EventPlayer::processUntilIdle()
{
    for (int round = 0; round < MaxIdleRounds; ++round) {
        const std::uint64_t before = m_counter->count();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        if (m_counter->count() == before)
            return;
    }
}

void showAndSettle(QWidget& window)
{
    window.show();
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() &&
           (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
    }
}

}  // namespace replay
