// The dictionary's file when the system fails it: a FIFO in place of the file.
#include <gtest/gtest.h>

#include <string>

#include "platform/dictionary/DDicoHandler.h"
#include "tests/dictionary/DictionaryTestSupport.h"
#include "tests/support/PromptCall.h"

namespace {

std::string Text(const Chaine& text) { return static_cast<const char*>(text); }

TEST(DictionaryFaults, AFifoInPlaceOfTheFileIsRefusedAtOnce) {
  ScratchFolder folder;
  ASSERT_TRUE(MakeFifo(folder.File(DDicoHandler::kFileName)));
  DDicoHandler handler;
  Chaine error;
  bool opened = true;
  EXPECT_TRUE(ReturnsPromptly(folder.File(DDicoHandler::kFileName),
                              [&] { opened = handler.Open(folder.Path().c_str(), &error); }));
  EXPECT_FALSE(opened);
  EXPECT_FALSE(handler.IsOpen());
  EXPECT_NE(Text(error).find("not a regular file"), std::string::npos) << Text(error);
}

}  // namespace
