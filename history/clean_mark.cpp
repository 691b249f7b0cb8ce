/*
 * Keeps the mark on the same picture state, or loses it, as entries go from either end.
 */
#include "history/clean_mark.h"

namespace history {

void CleanMark::dropOldest(std::size_t count)
{
    if (!m_position)
        return;
    // A mark equal to `count` survives, at position 0.
    if (*m_position < count)
        m_position.reset();
    else
        *m_position -= count;
}

void CleanMark::dropAfter(std::size_t kept)
{
    if (m_position && *m_position > kept)
        m_position.reset();
}

}  // namespace history
