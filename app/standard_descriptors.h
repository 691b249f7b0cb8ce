#pragma once
// The descriptors 0, 1 and 2 kept taken, so that a program started with one of them closed
// (lumbrisca --record - >&-) never has what it opens later, such as the display's
// connection, land on a number that it, or Qt, then reads or writes as standard input, output
// or error.

namespace app {

// Puts /dev/null on each of the three that is closed, opened the wrong way round (standard
// input for writing only, the outputs for reading only), so that using it fails with EBADF
// as the closed descriptor would. To be called first in main, before anything is opened.
void fillClosedStandardDescriptors();

}  // namespace app
