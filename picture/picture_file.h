#pragma once
// Pictures of the user's own, read and written whole: the reader (readPicture), the writer
// (writePicture), the table of formats (which name is which format, what each keeps) and their
// metadata, for callers that do all of these.

#include "picture/file_identity.h"
#include "picture/file_writer.h"
#include "picture/picture_formats.h"
#include "picture/picture_metadata.h"
#include "picture/picture_reader.h"
#include "picture/picture_writer.h"
