#pragma once
// DDicoCloseListener: what a user of dictionary objects on threads of its own implements to hear
// that a handler is about to close, so that it can end that use before the objects die.
// Listeners are registered for every handler of the process at once
// (DDicoHandler::AddCloseListener).
//
// OnDicoClosing runs on the thread that closes the handler (Close, or the destructor), before
// the handler takes its dictionary lock and while the handler is still open and its objects
// alive. When it returns, no thread of the listener may use the handler or its objects any
// more, and none may start to: the objects die right after.
//
// Thread-safety: OnDicoClosing may be called from any thread that closes a handler, several at
// once for different handlers.

#include "platform/dictionary/DicoExport.h"

class DDicoHandler;

class VORMAKDICO_API DDicoCloseListener {
 public:
  virtual void OnDicoClosing(DDicoHandler& handler) = 0;

 protected:
  ~DDicoCloseListener() = default;
};
