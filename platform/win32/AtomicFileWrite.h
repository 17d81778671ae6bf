#pragma once
// Replaces a file's content so that a crash at any moment leaves either the old file or the
// new one, never a torn one: the content goes to a temporary file `.<name>.partial-XXXXXX`
// in the same folder, which is flushed to disk, renamed over the target, and the folder
// itself is flushed so that the rename is durable. The new file keeps the old one's
// permission bits (0666 less the umask for a new file, as CreateFileA gives). The target must
// be a regular file or nothing: a symbolic link (ELOOP), a folder (EISDIR) or any other kind
// (ENXIO) is refused before anything is written, so a link never loses its place to the new
// file nor lends it the mode of what it names. A failure removes the temporary file and leaves
// the target as it was; the message names the step and the file, and errno holds the cause.
//
// Leftovers: the writer claims its temporary file (ClaimedFiles.h) from its creation until it
// has been renamed, so each write-back first removes the temporary files of its folder that
// no live writer claims, those of writers that died in the middle. A live writer's temporary
// file is never removed, however old.
//
// A lock on the target stays on the inode that the rename replaces: whoever excludes writers
// by a lock on the file itself must re-check, after locking, that the path still names the
// inode it locked (CreateFileA does).
//
// A write-back that need not be durable (WriteDurability::kAtomicOnly, for a hint of which a
// crash may lose the last seconds) skips both flushes, which wait for the disk: it returns as
// soon as the system has the new file. The rename still replaces the file in one step, so a
// reader never sees a mix of the two. After a crash the file is the old or the new one on file
// systems that write a renamed file's data before the rename (ext4's default data=ordered,
// btrfs); on others it may also be found empty.
//
// Paths are operating-system paths ('/' separators).
//
// Thread-safety: reentrant; two writers of one path at once each leave a whole file, the
// last rename winning.

#include <string>
#include <string_view>

enum class WriteDurability { kDurable, kAtomicOnly };

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error,
                         WriteDurability durability = WriteDurability::kDurable);
