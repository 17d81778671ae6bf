// Two modules of one process, each with its own static copy of the foundation, loaded with
// dlopen RTLD_LOCAL into a process that has none: they share one block storage through the
// registry of the process, release each other's texts, and the storage and the registry go
// only when both modules are unloaded.

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

struct TextModule {
  void* handle = nullptr;
  void* (*storage)() = nullptr;
  unsigned (*blocksInUse)() = nullptr;
  const void* (*emptyText)() = nullptr;
  unsigned (*attachments)() = nullptr;
  void* (*newText)(const char*) = nullptr;
  const char* (*textOf)(const void*) = nullptr;
  unsigned (*capacityOf)(const void*) = nullptr;
  void (*deleteText)(void*) = nullptr;

  template <class F>
  void Bind(F*& function, const char* name) {
    function = reinterpret_cast<F*>(dlsym(handle, name));
    ASSERT_NE(function, nullptr) << name;
  }

  void Load(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Bind(storage, "TextModuleStorage");
    Bind(blocksInUse, "TextModuleBlocksInUse");
    Bind(emptyText, "TextModuleEmptyText");
    Bind(attachments, "TextModuleAttachments");
    Bind(newText, "TextModuleNewText");
    Bind(textOf, "TextModuleTextOf");
    Bind(capacityOf, "TextModuleCapacityOf");
    Bind(deleteText, "TextModuleDeleteText");
  }
};

bool IsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

bool IsMapped(const void* address) {
  auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) / page * page);
  return msync(start, page, MS_ASYNC) == 0;
}

// The named objects of this process left in /dev/shm, but for the process's anchor
// (platform/win32/Win32ProcessAnchor.h), which lives as long as the process by design.
int NamedObjectsOfThisProcess() {
  const std::string prefix = "vormak." + std::to_string(getpid()) + ".";
  int count = 0;
  if (DIR* directory = opendir("/dev/shm")) {
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      count += name.rfind(prefix, 0) == 0 && name.find(".mapping.Win32ProcessAnchor") == std::string::npos;
    }
    closedir(directory);
  }
  return count;
}

TEST(TwoModules, ShareOneBlockStorageUntilBothHaveExited) {
  ASSERT_EQ(NamedObjectsOfThisProcess(), 0);
  TextModule a, b;
  ASSERT_NO_FATAL_FAILURE(a.Load(TEXT_MODULE_A));
  ASSERT_NO_FATAL_FAILURE(b.Load(TEXT_MODULE_B));
  ASSERT_NE(a.emptyText(), b.emptyText()) << "the modules must have separate foundations";

  void* storage = a.storage();
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(b.storage(), storage);
  EXPECT_EQ(a.attachments(), 2u);

  // A text made by one module is released by the other: short, long and empty.
  unsigned inUse = b.blocksInUse();
  void* shortText = a.newText("made in A, released in B");
  EXPECT_EQ(a.capacityOf(shortText), 64u);
  EXPECT_EQ(b.blocksInUse(), inUse + 1);
  const void* chunkMemory = a.textOf(shortText);
  b.deleteText(shortText);
  EXPECT_EQ(a.blocksInUse(), inUse);
  void* longText = a.newText(std::string(300, 'L').c_str());
  EXPECT_EQ(a.capacityOf(longText) % 2, 1u);
  b.deleteText(longText);
  b.deleteText(a.newText(""));
  a.deleteText(b.newText(""));

  // A's exit leaves the storage to B, with a text A made still alive.
  void* survivor = a.newText("outlives the module that made it");
  ASSERT_EQ(dlclose(a.handle), 0);
  ASSERT_FALSE(IsLoaded(TEXT_MODULE_A)) << "module A must really be unloaded";
  EXPECT_EQ(b.storage(), storage);
  EXPECT_EQ(b.attachments(), 1u);
  EXPECT_STREQ(b.textOf(survivor), "outlives the module that made it");
  b.deleteText(survivor);
  EXPECT_TRUE(IsMapped(chunkMemory));
  EXPECT_GT(NamedObjectsOfThisProcess(), 0);

  // B's exit destroys the storage (its chunks go back to the system) and the registry.
  ASSERT_EQ(dlclose(b.handle), 0);
  ASSERT_FALSE(IsLoaded(TEXT_MODULE_B));
  EXPECT_FALSE(IsMapped(chunkMemory));
  EXPECT_EQ(NamedObjectsOfThisProcess(), 0);
}

// This process's start time, field 22 of /proc/self/stat.
std::string StartTime() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22; ++number) fields >> field;
  return field;
}

// Child role "damaged-registry": plants a damaged object where this process's registry mutex
// belongs, so that a module cannot attach, loads module A and says where a text of it lives.
int DamagedRegistryRole(const std::vector<std::string>&) {
  char path[128];
  std::snprintf(path, sizeof path, "/dev/shm/vormak.%d.%s.mutex.PSMtx%X", getpid(), StartTime().c_str(),
                static_cast<unsigned>(getpid()));
  const int descriptor = open(path, O_CREAT | O_EXCL | O_RDWR, 0600);
  const bool planted = descriptor >= 0 && write(descriptor, "damaged", 7) == 7;
  close(descriptor);
  if (!planted) return 2;
  TextModule a;
  a.Load(TEXT_MODULE_A);
  if (a.deleteText == nullptr) return 3;
  void* shortText = a.newText("short");
  const bool onHeap = a.storage() == nullptr && a.capacityOf(shortText) % 2 == 1 &&
                      std::strcmp(a.textOf(shortText), "short") == 0;
  a.deleteText(shortText);
  dlclose(a.handle);
  unlink(path);
  TellParent(onHeap ? "on the heap" : "not on the heap");
  return 0;
}
const bool kDamagedRegistryRole = RegisterChildRole("damaged-registry", &DamagedRegistryRole);

TEST(TwoModules, AModuleThatCannotReachTheRegistryKeepsItsTextsOnTheHeap) {
  ChildProcess child;
  ASSERT_TRUE(child.Start("damaged-registry"));
  EXPECT_EQ(child.ReadLine(), "on the heap");
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
