#pragma once
// Motion `n` of the benchmarks' drag (bench/drag_path.h) as a script event with the left
// button held, for the window benchmarks that play their drags through the replayer.

#include "bench/drag_path.h"
#include "platform/mouse_event_args.h"
#include "script/session_script.h"

#include <QPoint>
#include <QSize>

namespace bench {

inline script::ScriptEvent dragMotion(script::EventKind kind, int n, QSize canvas)
{
    const QPoint at = dragPoint(n, canvas);
    script::ScriptEvent e;
    e.kind = kind;
    e.value = platform::LeftButton;
    e.x = static_cast<float>(at.x());
    e.y = static_cast<float>(at.y());
    return e;
}

}  // namespace bench
