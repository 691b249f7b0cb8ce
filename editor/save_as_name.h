#pragma once
// The name Save As offers first, from the picture's own file.

#include <QString>

namespace editor {

enum class SaveAsFrom {
    Choice,        // the user asked for Save As: the file itself, to keep or change
    KeepOriginal,  // a question about saving over the file offered Save As instead
};

// The absolute name offered for saving a picture read from `path` (empty: the sample, which
// is offered as "picture.png" in `home`). A format that cannot be written (`writable` false)
// is offered as a PNG beside the file. From a question (KeepOriginal) the name is one beside
// the file that is not there yet, so that accepting it as offered cannot write over the
// original: "photo-edited.png", else "photo-edited-2.png", and so on.
QString saveAsName(const QString& path, bool writable, SaveAsFrom from, const QString& home);

}  // namespace editor
