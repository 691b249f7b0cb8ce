#pragma once
// What a screen reader or an automation client is told about Form1's controls: the names and
// descriptions of the two sliders and the canvas, and each slider's tooltip ("Brush size: 20"),
// which follows its value. The window's name is its caption; the sliders' values go through
// the scroll bars' own accessible value. Nothing is added to the window's surface.

namespace editor {

class Form1;

// Call once, from the window's constructor, after its controls exist.
void describeForAssistiveTools(Form1& form);

}  // namespace editor
