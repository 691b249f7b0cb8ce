#pragma once
// The one way a file of the user's is written: every output (Save, Save As, the replayer's
// --canvas, --screen and --output) goes through here, whole bytes at a time.
//
// A target that exists keeps what makes it the user's file: its owner, group, mode, ACL,
// extended attributes and its other hard links. Normally the bytes go to a temporary file in
// the target's folder, which gets the target's owner, group, mode, ACL and every extended
// attribute, and replaces the target by a rename once complete and synced; on any failure the
// target stays byte for byte and the temporary file is removed. Where the rename could not keep
// the identity (the target has other hard links; its owner or group cannot be given by this
// user; an attribute cannot be copied), the target is written in place instead: its old bytes
// are first copied to a backup beside it ("NAME.backup-XXXXXX", synced), then the new bytes
// are written over it, synced and the file cut to their length, and the backup is removed. An
// interruption at any point leaves the old file or the new one whole, or the backup holding
// the old one; a failure puts the old bytes back where it can, else names the backup.
//
// Symbolic links are followed: the file written is the one the links name. A target that
// exists and is not a regular file is refused. Reasons are returned in a few words without the
// file's name ("the disk is full", else the system's words, e.g. "Permission denied");
// nothing is printed.

#include <QByteArray>
#include <QString>

#include <optional>

namespace picture {

class FileWriter {
public:
    FileWriter() = default;
    // Without a commit, the temporary file is removed and the target left as it was.
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Checks the target and prepares its writing (the temporary file with the target's
    // identity, or the target opened for writing in place), so that a bad target is found
    // before anything is made to write. Returns why not.
    std::optional<QString> open(const QString& path);

    // Takes the file's whole new content (once). In the rename's way it goes to the temporary
    // file and is synced; in place it is kept (shared, not copied) until the commit. Returns
    // why not.
    std::optional<QString> write(const QByteArray& bytes);

    // Puts the new content in place. Returns why not, naming the backup where one remains.
    std::optional<QString> commit();

    // The file written: the name opened, symbolic links followed.
    const QString& target() const { return m_target; }
    // Whether the target is written in place rather than replaced.
    bool inPlace() const { return m_inPlace; }

private:
    std::optional<QString> prepareInPlace();
    std::optional<QString> commitInPlace();
    void discardTemporary();

    QString m_target;
    QString m_temporary;  // the rename's temporary file, while it exists
    int m_fd = -1;        // the temporary file, or the target written in place
    bool m_inPlace = false;
    bool m_written = false;
    QByteArray m_pending;  // in place: the new content, until the commit
};

// Writes `bytes` as the whole content of `path` with a FileWriter. Returns why not.
std::optional<QString> writeWholeFile(const QString& path, const QByteArray& bytes);

}  // namespace picture
