#pragma once
// Something that watches Form1's mouse handlers, such as the session recorder. Form1 calls it,
// when one is set, at the start of each handler, before the handler does anything, so the
// calls come in the order the handlers were entered, nested ones included, and carry exactly
// the arguments the handler got. A press, drag, release, undo or redo that waits for a save
// to end (editor/form1.h) is heard of when it is applied, after the save, so that the calls
// come in the order the picture was changed. An observer must not change the window.
// It also hears of the one change the size keys make besides the slider's value: a shown
// outline resized to it at once, and of every undo and redo the window carries out.
// It also hears of the one change the size keys make besides the slider's value, a shown
// outline resized to it at once; of every move of the view; and of every picture opened.

#include <cstdint>
#include <string>

namespace editor {

enum class Form1Handler { FormMouseMove, Picture1MouseMove, Picture1MouseDown, Picture1MouseUp };

class Form1Observer {
public:
    virtual ~Form1Observer() = default;
    // Button, X and Y as the handler received them (see editor/form1.h).
    virtual void handlerEntered(Form1Handler handler, std::int16_t Button, float X, float Y) = 0;
    // A shown outline has just been given the size slider's value, about its centre
    // (Form1::resizeOutline), after that value changed.
    virtual void outlineResized() {}
    // Form1::undo / Form1::redo is about to take back / put back a stroke (or to find none):
    // called outside a stroke only, before the canvas changes.
    virtual void undone() {}
    virtual void redone() {}
    // The view has moved: picture pixel (x, y) is now shown at canvas (0, 0) (a pan with the
    // wheel or a drag, or a view kept inside the picture as the window was resized).
    virtual void viewPanned(std::int32_t /*x*/, std::int32_t /*y*/) {}
    // The view's zoom has changed to num/den (document/zoom.h); viewPanned follows at once
    // with the offset it has at that zoom.
    virtual void viewZoomed(std::int32_t /*num*/, std::int32_t /*den*/) {}
    // The picture at `path` (the file name's bytes, as the system takes them) has just
    // replaced the one shown, viewed from (0, 0).
    virtual void pictureOpened(const std::string& /*path*/) {}
};

}  // namespace editor
