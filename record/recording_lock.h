#pragma once
// The lock a recorder holds on a regular file it records into, for as long as it records, so
// that a second recorder of the same file is refused before it changes anything. An exclusive
// flock(2): advisory, and released with the last descriptor of the open file.

namespace record {

// Locks the open file `fd` for this recording. False only when another recording holds it; a
// file system without locks records all the same.
bool lockForRecording(int fd);

}  // namespace record
