/*
 * A first-in, first-out queue of closures: hold() appends while busy, release() drains from the
 * front.
 */
#include "editor/held_input.h"

#include <utility>

namespace editor {

bool HeldInput::hold(std::function<void()> action)
{
    if (!busy())
        return false;
    m_actions.push_back(std::move(action));
    return true;
}

bool HeldInput::release()
{
    if (m_holding > 0 || m_releasing)
        return false;
    m_releasing = true;
    bool any = false;
    while (!m_actions.empty()) {
        // Moved out and popped before it runs, as the action may itself append through hold().
        std::function<void()> action = std::move(m_actions.front());
        m_actions.pop_front();
        any = true;
        action();
    }
    m_releasing = false;
    return any;
}

}  // namespace editor
