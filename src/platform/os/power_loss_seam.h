#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace nexora::power_loss {

// What the seam (posix_io.cpp) tells the power-loss simulator (power_loss.h); nothing else
// calls these. Each is cheap and does nothing while no simulation runs. Any thread.

// Whether a simulation runs.
bool Running();
// After a successful open of path; existed: whether the name was there before the call.
void Opened(int fd, const std::string &path, int flags, bool existed);
void Closed(int fd);
void Written(int fd, const void *bytes, std::size_t length, off_t offset);
void Truncated(int fd, off_t length);
// Before a sync of a file or directory reaches the system: counts it, and stops the
// machine when it is the chosen one.
void BeforeSync();
void FileSynced(int fd);
void DirectorySynced(const std::string &path);
void Renamed(const std::string &from, const std::string &to);
void Unlinked(const std::string &path);

} // namespace nexora::power_loss
