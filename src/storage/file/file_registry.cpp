/*
 * Keeps the engine's shared file objects in two name-sorted vectors, one for operating-system
 * files and one for memory files. Each public operation resolves the name with RegistryName, takes
 * that list's mutex, binary-searches with Position and Find, and inserts only after a handle has
 * been made, so a failed create or open leaves no entry behind. Open counts decide whether a file
 * may be opened, deleted or renamed, and whether it leaves its list. FilesOf ties each engine to
 * its registry through a process-wide index.
 */
#include "storage/file/file_registry.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/data_engine.h"
#include "platform/os/file_name_case.h"
#include "platform/os/posix_io.h"
#include "storage/file/memory_file.h"
#include "storage/file/physical_file.h"
#include "support/short_text.h"

namespace nexora {
namespace {

// Failures are returned as negated engine codes, like the mapped system errors.
constexpr std::int32_t InUse = -static_cast<std::int32_t>(NEXORA_OSEACCES);
constexpr std::int32_t NotFound = -static_cast<std::int32_t>(NEXORA_OSENOENT);

// The sort key of a registered name.
std::string KeyOf(const std::string &registryName, bool inMemory) {
  // Memory names compare on their UpperText1252 form, so they ignore case. Operating-system names
  // compare exactly, because RegistryName has already resolved their case on disk.
  return inMemory ? UpperText1252(registryName) : registryName;
}

// Each engine's registry, so that the file layer reaches its own class: the engine owns
// the registry only as the interface it declares.
struct TRegistryIndex {
  std::mutex Lock; // guards Entries
  std::vector<std::pair<const TDataEngine *, TFileRegistry *>> Entries;
};

// Never destroyed: engines that outlive static destruction (the process's engine object)
// still leave the index when their registry goes.
TRegistryIndex &Registries() {
  // The index is allocated and never freed, so a registry destroyed during static destruction can
  // still reach it.
  static auto *index = new TRegistryIndex;
  return *index;
}

} // namespace

TFileRegistry::TFileRegistry(TDataEngine &engine) : engine_(engine) {}

TFileRegistry::~TFileRegistry() {
  // Handles are closed and temporary files deleted before the registry leaves the index, so
  // FilesOf keeps returning it until then.
  CloseAllFiles();
  TRegistryIndex &index = Registries();
  std::lock_guard lock(index.Lock);
  std::erase_if(index.Entries, [this](const auto &entry) { return entry.second == this; });
}

std::string TFileRegistry::RegistryName(const std::string &name, bool inMemory) {
  const std::string trimmed = TrimText(name);
  // Memory names are only trimmed. For operating-system names, ResolveFileNameCase gives the case
  // of an existing directory entry.
  return inMemory ? trimmed : ResolveFileNameCase(trimmed);
}

TFileRegistry::TFileIterator TFileRegistry::Position(TFileList &list, const std::string &registryName, bool inMemory) {
  const std::string key = KeyOf(registryName, inMemory);
  // This is a lower_bound on the same key that orders the list, so the result is either the
  // matching entry or the place that keeps the vector sorted.
  return std::lower_bound(list.Files.begin(), list.Files.end(), key,
                          [inMemory](const std::shared_ptr<TBaseFile> &file, const std::string &wanted) {
                            return KeyOf(file->Name(), inMemory) < wanted;
                          });
}

TFileRegistry::TFileIterator TFileRegistry::Find(TFileList &list, const std::string &registryName, bool inMemory) {
  const auto at = Position(list, registryName, inMemory);
  // lower_bound may stop at a greater key, so the key is compared again for equality.
  if (at != list.Files.end() && KeyOf((*at)->Name(), inMemory) == KeyOf(registryName, inMemory)) {
    return at;
  }
  return list.Files.end();
}

void TFileRegistry::Insert(TFileList &list, std::shared_ptr<TBaseFile> file, bool inMemory) {
  const auto at = Position(list, file->Name(), inMemory);
  list.Files.insert(at, std::move(file));
}

bool TFileRegistry::FileExists(const std::string &name, bool inMemory) {
  const std::string registryName = RegistryName(name, inMemory);
  TFileList &list = ListOf(inMemory);
  std::lock_guard lock(list.Lock);
  if (Find(list, registryName, inMemory) != list.Files.end()) {
    return true;
  }
  struct stat status {};
  // An operating-system file that nobody has open is not in the list, so the disk is checked for a
  // regular file. Directories do not count.
  return !inMemory && PosixStat(registryName, status) == 0 && S_ISREG(status.st_mode);
}

std::int32_t TFileRegistry::CreateFile(const std::string &name, TFileOptions options,
                                       std::shared_ptr<TBaseFile> &file) {
  const bool inMemory = options.InMemory;
  const std::string registryName = RegistryName(name, inMemory);
  TFileList &list = ListOf(inMemory);
  std::lock_guard lock(list.Lock);
  const auto found = Find(list, registryName, inMemory);
  const bool registered = found != list.Files.end();
  // A registered object with no open handle can only be reused when it has no opener, which makes
  // creating it again possible.
  if (registered && (*found)->OpenCount() > 0) {
    return InUse;
  }
  std::shared_ptr<TBaseFile> created =
      registered ? *found
      : inMemory ? std::shared_ptr<TBaseFile>(std::make_shared<TMemoryFile>(engine_, registryName))
                 : std::make_shared<TPhysicalFile>(engine_, registryName);
  created->SetHidden(options.Hidden);
  created->SetTemporary(options.Temporary);
  // A created file is never exclusive, so later openers can share it.
  created->SetExclusive(false);
  const std::int32_t handle = created->CreateHandle();
  if (handle < 0) {
    return handle;
  }
  if (!registered) {
    Insert(list, created, inMemory);
  }
  file = std::move(created);
  return handle;
}

std::int32_t TFileRegistry::OpenFile(const std::string &name, TFileOptions options, bool exclusive, bool &readOnly,
                                     bool &forcedReadOnly, std::shared_ptr<TBaseFile> &file) {
  const bool inMemory = options.InMemory;
  const std::string registryName = RegistryName(name, inMemory);
  TFileList &list = ListOf(inMemory);
  std::lock_guard lock(list.Lock);
  const auto found = Find(list, registryName, inMemory);
  const bool registered = found != list.Files.end();
  if (!registered && inMemory) {
    // Memory files exist only in the registry, so an unknown name cannot be opened from disk.
    return NotFound;
  }
  std::shared_ptr<TBaseFile> opened = registered ? *found : std::make_shared<TPhysicalFile>(engine_, registryName);
  if (opened->OpenCount() > 0) {
    // Either side being exclusive refuses the second opener before the system is asked.
    if (opened->Exclusive() || exclusive) {
      return InUse;
    }
  } else {
    // Only the first opener sets these options. Later openers' hidden, temporary and read-only
    // requests are ignored, and readOnly returns what the first opener got.
    opened->SetHidden(options.Hidden);
    opened->SetTemporary(options.Temporary);
    opened->SetExclusive(exclusive);
    opened->SetReadOnly(readOnly);
  }
  const std::int32_t handle = opened->OpenHandle();
  if (handle < 0) {
    return handle;
  }
  if (!registered) {
    Insert(list, opened, inMemory);
  }
  readOnly = opened->ReadOnly();
  forcedReadOnly = opened->ForcedReadOnly();
  file = std::move(opened);
  return handle;
}

std::int32_t TFileRegistry::CloseFile(const TBaseFile *file, bool inMemory, std::int32_t handle) {
  TFileList &list = ListOf(inMemory);
  std::lock_guard lock(list.Lock);
  // The file is matched by object rather than by name, so a handle still closes after the name it
  // was opened under has changed.
  const auto found = std::find_if(list.Files.begin(), list.Files.end(),
                                  [file](const std::shared_ptr<TBaseFile> &entry) { return entry.get() == file; });
  if (found == list.Files.end() || !(*found)->HasHandle(handle)) {
    return NotFound;
  }
  TBaseFile &closing = **found;
  closing.CloseHandle(handle);
  if (closing.OpenCount() > 0) {
    return 0;
  }
  // After the last close, a temporary file of either kind is deleted and dropped, and an
  // operating-system file is dropped (closing its descriptor). A memory file stays registered with
  // its content.
  if (closing.Temporary()) {
    closing.Delete();
    list.Files.erase(found);
  } else if (!inMemory) {
    list.Files.erase(found);
  }
  return 0;
}

std::int32_t TFileRegistry::RenameFile(const std::string &name, bool inMemory, const std::string &newName) {
  const std::string registryName = RegistryName(name, inMemory);
  const std::string target = TrimText(newName);
  TFileList &list = ListOf(inMemory);
  std::lock_guard lock(list.Lock);
  // A destination that exists in another case would make the name ambiguous.
  if (Find(list, target, inMemory) != list.Files.end() || (!inMemory && ResolveFileNameCase(target) != target)) {
    return InUse;
  }
  const auto found = Find(list, registryName, inMemory);
  if (found == list.Files.end()) {
    if (inMemory) {
      return NotFound;
    }
    // An operating-system file that is not registered is not open in this process, so it is
    // renamed on disk directly, and the error is mapped from the last system error.
    return PosixRename(registryName, target) == 0 ? 0 : -static_cast<std::int32_t>(engine_.MapLastOSError());
  }
  if ((*found)->OpenCount() > 0) {
    return InUse;
  }
  const std::int32_t result = (*found)->Rename(target);
  if (result < 0) {
    return result;
  }
  // The entry is moved out and inserted again, because the new name can belong elsewhere in the
  // sorted order.
  std::shared_ptr<TBaseFile> renamed = std::move(*found);
  list.Files.erase(found);
  Insert(list, std::move(renamed), inMemory);
  return 0;
}

std::int32_t TFileRegistry::DeleteFile(const std::string &name, bool inMemory) {
  const std::string registryName = RegistryName(name, inMemory);
  TFileList &list = ListOf(inMemory);
  std::lock_guard lock(list.Lock);
  const auto found = Find(list, registryName, inMemory);
  if (found == list.Files.end()) {
    if (inMemory) {
      return NotFound;
    }
    // As with rename, an unregistered operating-system file is unlinked on disk directly.
    return PosixUnlink(registryName) == 0 ? 0 : -static_cast<std::int32_t>(engine_.MapLastOSError());
  }
  if ((*found)->OpenCount() > 0) {
    return InUse;
  }
  const std::int32_t result = (*found)->Delete();
  if (result < 0) {
    return result;
  }
  list.Files.erase(found);
  return 0;
}

void TFileRegistry::CloseAllFiles() {
  // The lists are handled one after the other, so the two mutexes are never held together.
  for (TFileList *list : {&systemFiles_, &memoryFiles_}) {
    std::lock_guard lock(list->Lock);
    for (const std::shared_ptr<TBaseFile> &file : list->Files) {
      file->CloseAllHandles();
      if (file->Temporary()) {
        file->Delete();
      }
    }
    // The lists are cleared whatever each file held, so memory files lose their content here.
    list->Files.clear();
  }
}

bool TFileRegistry::IsRegistered(const std::string &name, bool inMemory) {
  const std::string registryName = RegistryName(name, inMemory);
  TFileList &list = ListOf(inMemory);
  std::lock_guard lock(list.Lock);
  return Find(list, registryName, inMemory) != list.Files.end();
}

std::vector<std::string> TFileRegistry::MemoryFileNames() {
  std::lock_guard lock(memoryFiles_.Lock);
  std::vector<std::string> names;
  names.reserve(memoryFiles_.Files.size());
  for (const auto &file : memoryFiles_.Files) {
    names.push_back(file->Name());
  }
  return names;
}

TFileRegistry &FilesOf(TDataEngine &engine) {
  TRegistryIndex &index = Registries();
  // The index lock covers both the search and the installation, so two threads cannot install two
  // registries for one engine.
  std::lock_guard lock(index.Lock);
  const auto entry = std::find_if(index.Entries.begin(), index.Entries.end(),
                                  [&](const auto &known) { return known.first == &engine; });
  if (entry != index.Entries.end()) {
    return *entry->second;
  }
  auto registry = std::make_unique<TFileRegistry>(engine);
  TFileRegistry &installed = *registry;
  // The engine takes ownership, and the index keeps only a raw pointer, which the registry's
  // destructor removes.
  engine.InstallFileRegistry(std::move(registry));
  index.Entries.emplace_back(&engine, &installed);
  return installed;
}

} // namespace nexora
