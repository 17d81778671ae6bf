#include "platform/dictionary/DicoLoader.h"

#include "platform/dictionary/DicoAssembler.h"
#include "platform/dictionary/DicoChecks.h"
#include "platform/dictionary/DicoFileFormat.h"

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
