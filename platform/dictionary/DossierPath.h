#pragma once
// DossierPath: where a dossier's dictionary lies, from the path given to DDicoHandler::Open
// (the folder, or the dictionary file in it; '\' and '/' alike).
//
// Thread-safety: a plain value.

#include <string>

class DossierPath {
 public:
  // False, with the reason, for an empty path, one that names neither a folder nor a file
  // called fileName, or a folder that does not exist.
  bool Resolve(const char* path, const char* fileName, std::string& error);

  // The folder as given, ending with a separator ('\' for a path written with '\' only).
  const std::string& FolderText() const { return folderText_; }
  // The folder for the operating system: absolute, '/' separators, ending with '/'.
  const std::string& Folder() const { return folder_; }
  // The dictionary file for the operating system (absolute).
  const std::string& File() const { return file_; }

 private:
  std::string folderText_;
  std::string folder_;
  std::string file_;
};
