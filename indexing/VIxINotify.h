#pragma once
// VIxINotify: what the application implements to receive the outcome of a request for an
// index (VIxIndexer::Get): OnDone with the index that serves the request, or OnError with what
// went wrong.
//
// Both run on the application's own thread: inside VIxIndexer::Get for the answers it gives at
// once, inside VIxManager::Notify for the outcomes of background work. A callback may call the
// library again (a new Get, Cancel, Ignore, destroying an indexer, Notify). It may throw: the
// library's state stays consistent and the exception reaches the caller of Get or Notify.
//
// The interface has no state. Objects are never destroyed through it, so its destructor is
// protected and not virtual.

#include "model/VIxExport.h"

class VIxError;
class VIxIndex;

class VIX_EXPORT VIxINotify {
 public:
  VIxINotify() = default;
  VIxINotify(const VIxINotify&) = default;
  VIxINotify& operator=(const VIxINotify&) = default;

  virtual void OnError(const VIxError& error) = 0;
  virtual void OnDone(const VIxIndex& index) = 0;

 protected:
  ~VIxINotify() = default;
};
