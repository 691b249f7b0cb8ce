#pragma once
// Where in a linear history the picture matched its file (as opened or last saved), so that
// undo and redo can tell the window when the picture is back at that state.
//
// Positions count entries applied from the oldest one the history still holds: 0 is the state
// before the oldest entry, n the state after n entries. The mark is either at a position or
// lost for good: once the history lets go of the entries between the mark and the present (the
// oldest dropped for room, or the redo entries dropped by a new change), the state it marked
// can never come back, whatever is undone or redone later.

#include <cstddef>
#include <optional>

namespace history {

class CleanMark {
public:
    // The mark at `position`, replacing any earlier one.
    void set(std::size_t position) { m_position = position; }
    // The mark lost: the picture now differs from its file in a way the history cannot undo.
    void lose() { m_position.reset(); }
    // The oldest `count` entries were let go: every position moves down by `count`, and a mark
    // below that is lost.
    void dropOldest(std::size_t count);
    // Every entry after position `kept` was let go (the redo entries, when a new change
    // replaces them): a mark above `kept` is lost.
    void dropAfter(std::size_t kept);

    bool isAt(std::size_t position) const { return m_position && *m_position == position; }
    bool isLost() const { return !m_position; }

private:
    std::optional<std::size_t> m_position = std::size_t{0};
};

}  // namespace history
