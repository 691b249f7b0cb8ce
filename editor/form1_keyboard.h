#pragma once
// Form1 from the keyboard, for everything but painting:
//   Tab / Shift+Tab      focus the size slider, then the strength slider (the canvas takes
//                        no focus; at start neither slider has it, the first Tab goes to the
//                        size slider); the focused slider shows a focus rectangle
//   Left / Right         the focused slider -1 / +1 (also Down / Up)
//   PageDown / PageUp    -10 / +10, the step of a click on the trough
//   Home / End           to the slider's minimum / maximum
//   [ / ]                brush size -1 / +1 wherever the focus is, kept inside the slider's
//                        range; a shown outline takes the new size at once, about its centre
//   Shift+[ / Shift+]    brush size -10 / +10 in the same way; on layouts where Shift+[ is a
//                        brace, the brace keys ({ / }) as Qt reports them, with Shift or not
//   Ctrl+Z               takes back the last stroke
//   Ctrl+Shift+Z, Ctrl+Y puts back the last stroke taken back
//                        (neither does anything while a button is held on the canvas)
//   Ctrl+Q               closes the window, as its close button does
//   Ctrl+O               opens a picture
//   Ctrl+S               saves the picture (to its file, or as Ctrl+Shift+S where it has none)
//   Ctrl+Shift+S         saves the picture under a name asked for
//   Space held           a left drag on the canvas pans a picture from a file (Form1 itself)
//   F1                   shows the keys in a small window of their own (editor/keys_dialog.h)
// No other key changes a canvas pixel.

namespace editor {

class Form1;

// Sets up the focus order, the sliders' focus style and the window's shortcuts. Call once,
// from the window's constructor, after its controls exist.
void setUpKeyboard(Form1& form);

}  // namespace editor
