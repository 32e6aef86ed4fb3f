#pragma once

#include <cstdint>
#include <string>

namespace nexora {

class TDataEngine;

// The byte-range primitives of a database's lock file, as a table's own locks use them.
// The directory's lock manager implements them; each succeeds at once when the manager
// has no usable lock file. Used by the thread of the directory's session.
class TLockRegions {
public:
  virtual ~TLockRegions() = default;

  // Locks the byte at regionStart + slot - 1 for a random slot in 1 .. 65534, drawing a new
  // slot after each refusal; retries more attempts, wait milliseconds apart.
  virtual bool ReadLockSlot(std::int64_t regionStart, std::uint32_t retries, std::uint16_t wait,
                            std::uint16_t &slot) = 0;
  virtual bool ReadUnlockSlot(std::int64_t regionStart, std::uint16_t slot) = 0;
  virtual bool AcquireRegion(std::int64_t start, std::int64_t length, std::uint32_t retries, std::uint16_t wait) = 0;
  virtual bool ReleaseRegion(std::int64_t start, std::int64_t length) = 0;

  virtual TDataEngine &Engine() const = 0;
  // The directory's display name, carried by the errors the locks raise.
  virtual std::string DisplayName() const = 0;
};

} // namespace nexora
