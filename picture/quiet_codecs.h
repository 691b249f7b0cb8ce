#pragma once
// Silence for Qt's image plugins and the libraries under them while one picture is read or
// written, since the caller reports one line of its own. Three channels are held back for
// the object's lifetime: Qt's message handler (for the constructing thread only; others'
// messages pass on), libpng's lines on standard error (other lines written there meanwhile
// are passed on afterwards), and libtiff's error and warning handlers. The messages Qt gave
// are kept, so that the caller can tell a memory failure from a damaged file.

#include <QStringList>

#include <memory>

namespace picture {

class QuietCodecs {
public:
    QuietCodecs();
    ~QuietCodecs();
    QuietCodecs(const QuietCodecs&) = delete;
    QuietCodecs& operator=(const QuietCodecs&) = delete;

    // Whether a message Qt gave meanwhile contains `words` (case ignored).
    bool mentions(const char* words) const;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

// libexiv2's own log, muted for good the first time it is called.
void muteExiv2();

}  // namespace picture
