/*
 * Turns a path naming a folder, or the dictionary file in it, into the folder as the caller wrote
 * it plus absolute system paths. An existing folder is taken as it is; otherwise the last
 * component must equal the expected file name and is cut off. Only the folder has to exist: a
 * missing file is not reported here.
 */
#include "platform/dictionary/DossierPath.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32/SystemCalls.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::string ForSystem(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Keeps the style of the text: "a\b" becomes "a\b\", while "a/b" and plain "a" get '/'.
std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder;
  const bool backslashesOnly = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashesOnly ? '\\' : '/');
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return SystemCalls::Stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool DossierPath::Resolve(const char* path, const char* fileName, std::string& error) {
  const std::string given = path == nullptr ? "" : path;
  if (given.empty()) {
    error = "no dictionary path given";
    return false;
  }
  std::string folderText;
  if (IsFolder(ForSystem(given))) {
    folderText = given;
  } else {
    const std::size_t separator = given.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? given : given.substr(separator + 1);
    if (name != fileName) {
      error = given + ": neither a folder nor a dictionary file (named " + fileName + ")";
      return false;
    }
    // The separator stays in, so a file directly under the root leaves "/" and not an empty text.
    folderText = separator == std::string::npos ? "./" : given.substr(0, separator + 1);
  }
  folderText_ = WithSeparator(folderText);
  char resolved[PATH_MAX];
  if (::realpath(ForSystem(folderText_).c_str(), resolved) == nullptr) {
    error = folderText_ + ": " + std::strerror(errno);
    return false;
  }
  folder_ = resolved;
  // Only the root comes back from realpath with a final '/', which must not be doubled.
  if (folder_.back() != '/') folder_ += '/';
  file_ = folder_ + fileName;
  return true;
}
