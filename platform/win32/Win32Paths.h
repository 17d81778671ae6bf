#pragma once
// Paths as the system writes them and as the operating system takes them. The system's paths
// are texts in its own rules (drive, share, "\" or "/"); every platform module that touches the
// file system turns them into POSIX paths here and nowhere else: each "\" becomes "/", nothing
// else changes (a drive prefix such as "D:" stays a plain name component; a path that starts
// with "\\" starts with "//", which POSIX reads as the root).
//
// Thread-safety: pure functions.

#include <string>

// The POSIX path of `path`; a null path gives the empty path.
std::string PosixPath(const char* path);

// The folder part of a POSIX path, without its final "/" ("." when there is none, "/" for a
// name in the root).
std::string PosixParentFolder(const std::string& posixPath);
