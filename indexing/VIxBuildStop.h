#pragma once
// VIxBuildStop: the stop of a file thread's key creations, asked when their outcome can reach
// nobody any more (the library unloads, the table's dictionary closes). Once Stop is called no
// key creation of the worker starts, and the one under way is asked to stop in the engine
// (VIxBtrvFile::StopBuild): its Create Index then fails with BTRV_STATUS_BUILD_STOPPED within
// about 100 ms and leaves the file as it was; one caught while it makes its key valid ends as
// it would have.
//
// The worker marks each creation (Creation) from before it opens the data file until Create
// Index has returned. A stop that comes inside the mark but before the engine has registered
// the build (the engine has no build of the file to stop then) asks again, every millisecond,
// until the engine has the build or the creation is over: so no build that Stop has seen
// marked runs to its end, and no build outside a mark (another caller's Create Index on the
// same file) is ever asked.
//
// Invariants (under the guard): asked turns true once, never back; creating is true only
// between a Creation's start and its end.
//
// Thread-safety: Creation is for the worker; Stop and IsAsked may be called from any thread.
// The guard is taken alone (nothing else while it is held) and Stop calls the engine and waits
// without it, so a stop may be asked while the caller holds the file thread's guard, inside a
// delivery.

#include "foundation/Chaine.h"
#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CEvent.h"

class VIxBuildStop {
 public:
  // The stop of the builds on the data file at `path`.
  explicit VIxBuildStop(const Chaine& path) : m_Path(path) {}
  VIxBuildStop(const VIxBuildStop&) = delete;
  VIxBuildStop& operator=(const VIxBuildStop&) = delete;

  // One key creation of the worker, for the life of the object; it may go on only when
  // Allowed (no stop was asked before it began).
  class Creation {
   public:
    explicit Creation(VIxBuildStop& stop);
    ~Creation();
    Creation(const Creation&) = delete;
    Creation& operator=(const Creation&) = delete;

    bool Allowed() const { return m_bAllowed; }

   private:
    VIxBuildStop& m_Stop;
    bool m_bAllowed;
  };

  // From now on no creation starts; the one under way is asked to stop (see above). Returns
  // once the engine has been asked, or once no creation is under way.
  void Stop();
  bool IsAsked();

 private:
  bool IsCreating();

  const Chaine m_Path;
  CCriticalSection m_Guard;
  bool m_bAsked GUARDED_BY(m_Guard) = false;
  bool m_bCreating GUARDED_BY(m_Guard) = false;
  // Signalled while no creation is under way.
  CEvent m_CreationOver{TRUE, TRUE};
};
