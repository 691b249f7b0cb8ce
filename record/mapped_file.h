#pragma once
// A regular file written through a shared mapping: each line is copied into the file's pages in
// the kernel's cache, which the kernel writes back whether or not the program lives on, with no
// system call per line. The space is reserved ahead in chunks (fallocate(2), never an emulation
// that reserves nothing), so that a full disk shows as a reserve that fails, never as a fault on
// a page. Another program that shortens the file under the mapping (a lock is only advisory)
// fails the next line: the SIGBUS of the copy into the page that went is caught. Any other
// SIGBUS goes on to whoever handled it before.
//
// The file holds whole lines only: a line is copied only once its room is reserved. Until it is
// closed, the file ends in the zeros of the reserve, which the replayer reads as the end of a
// recording cut short.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace record {

// How a mapped file's room is reserved ahead: reserveRoom, or a stand-in with the same
// contract (0, or the error number), such as a test's full disk.
using ReserveFunction = int (*)(int fd, off_t offset, off_t length);

// Reserves `length` bytes of `fd`'s file from `offset` with fallocate(2), growing the file to
// their end: 0, or the error number (EOPNOTSUPP where the file system cannot reserve). Unlike
// posix_fallocate it never falls back to writing bytes, which on some file systems (FUSE, NFS
// before version 4.2) reserves nothing.
int reserveRoom(int fd, off_t offset, off_t length);

// How far ahead a mapped file is reserved at a time, in bytes: about 40000 lines, one
// reserve a minute of quick motions.
inline constexpr std::size_t ReserveChunk = std::size_t{1} << 20;

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { close(false); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the empty regular file `fd` (open for reading and writing, and still the caller's),
    // reserving its first chunk with `reserve`. False where it cannot be mapped or reserved
    // (a file system without either, or one with less room than a chunk): then nothing is
    // mapped and the file's offset is at its start, for write(2).
    bool begin(int fd, ReserveFunction reserve);

    // Whether lines go into the mapping (begin succeeded and close has not run).
    bool active() const { return m_active; }

    // Copies `line` after the lines before it, reserving more room first where it needs it.
    // False, with errno or reason() set, if it could not: a reserve that failed, or a file
    // someone else cut short.
    bool append(std::string_view line);

    // Unmaps the file (synced to its disk first when `sync`) and cuts it to its lines, unless
    // someone else cut it first; the file's offset is then at its end. 0, or the first error.
    // Only the first call after begin does anything.
    int close(bool sync);

    // Why the last failure happened where errno cannot say, or empty; reading it clears it.
    std::string takeReason();

private:
    // Reserves and maps room for `size` more bytes. False, with errno set, if it could not.
    bool grow(std::size_t size);
    // Whether the file is shorter than the mapping, someone else having cut it.
    bool shortenedByOthers() const;
    // Copies `line` into the reserved room; false if its page faulted.
    bool copy(std::string_view line);

    int m_fd = -1;
    ReserveFunction m_reserve = reserveRoom;
    bool m_active = false;
    char* m_map = nullptr;
    std::size_t m_mapped = 0;  // bytes reserved and mapped from the start of the file
    std::size_t m_length = 0;  // bytes of whole lines in them
    bool m_shortened = false;  // someone else cut the file
    std::string m_reason;
};

}  // namespace record
