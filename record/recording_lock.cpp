/*
 * Turns one flock(2) attempt into a yes or no.
 */
#include "record/recording_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace record {

// Without LOCK_NB a held lock would block here, not give EWOULDBLOCK.
bool lockForRecording(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

}  // namespace record
