#pragma once
// Replaces a file's content so that a crash at any moment leaves either the old file or the
// new one, never a torn one: the content goes to a temporary file in the same folder, which
// is flushed to disk, renamed over the target, and the folder itself is flushed so that the
// rename is durable. The new file keeps the old one's permission bits (0644 for a new file).
// A failure removes the temporary file and leaves the target as it was.
//
// Paths are operating-system paths ('/' separators).
//
// Thread-safety: reentrant; two writers of one path at once each leave a whole file, the
// last rename winning.

#include <string>
#include <string_view>

bool WriteFileAtomically(const std::string& path, std::string_view content, std::string& error);
