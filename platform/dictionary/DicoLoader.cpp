#include "platform/dictionary/DicoLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dictionary/DicoAssembler.h"
#include "platform/dictionary/DicoChecks.h"
#include "platform/dictionary/DicoFileFormat.h"

bool ReadDictionaryFile(const std::string& path, std::string& text, std::string& error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = std::string("cannot open the dictionary file: ") + std::strerror(errno);
    return false;
  }
  struct stat status {};
  bool read = ::fstat(descriptor, &status) == 0;
  if (!read) error = std::string("cannot read the dictionary file: ") + std::strerror(errno);
  if (read && (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > kMaximumDictionaryFileSize)) {
    error = S_ISREG(status.st_mode) ? "the dictionary file is larger than " +
                                          std::to_string(kMaximumDictionaryFileSize >> 20) + " MiB"
                                    : "the dictionary file is not a regular file";
    read = false;
  }
  std::string content;
  char buffer[65536];
  while (read) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = std::string("cannot read the dictionary file: ") + std::strerror(errno);
    if (got <= 0) {
      read = got == 0;
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > kMaximumDictionaryFileSize) {
      error = "the dictionary file grew beyond " + std::to_string(kMaximumDictionaryFileSize >> 20) + " MiB";
      read = false;
    }
  }
  ::close(descriptor);
  if (read) text = std::move(content);
  return read;
}

bool LoadDictionaryText(std::string_view text, DDicoHandler* handler, std::unique_ptr<DicoContents>& contents,
                        std::string& error) {
  DicoModel model;
  if (!ReadDictionaryText(text, model, error) || !CheckDictionary(model, error)) return false;
  contents = DicoAssembler::Assemble(model, handler);
  return true;
}

bool DictionaryTextOf(const DicoContents& contents, std::string& text, std::string& error) {
  const std::string written = WriteDictionaryText(DicoAssembler::Describe(contents));
  // Reading the text back applies every rule of a load to what is about to be written.
  DicoModel model;
  if (!ReadDictionaryText(written, model, error) || !CheckDictionary(model, error)) return false;
  text = written;
  return true;
}
