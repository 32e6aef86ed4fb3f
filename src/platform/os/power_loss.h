#pragma once

#include <cstdint>
#include <string>

#include "platform/os/power_loss_model.h"

namespace nexora {

// The power-loss simulator of the file layer's seam (posix_io.h). While it runs in a
// process, every write, truncation, creation, rename and deletion the process makes
// through the seam in one directory is recorded with what the disk already holds
// (TDurabilityModel, whose assumptions it shares); fsync of a file and PosixSyncDirectory
// of the directory make them durable. At the chosen sync the machine stops: that sync does
// not happen, the directory's files are rewritten as the disk would hold them (what was
// durable, plus the fate's share of what was not) and the process dies by SIGKILL, so that
// another process finds the files as after a restart. Files outside the directory, files
// without a name and directories themselves are not modelled.
//
// Process-wide: the calls below and the seam's calls may come from any thread; the
// simulator's lock serialises them (the machine's stop holds it, so every other thread
// stands still). Tests only: it copies every unsynced write and the directory's files.

struct TPowerLossPlan {
  std::string Directory;
  // The sync, counted over fsync and directory syncs from the start (1 = the first), at
  // which the machine stops; 0 never stops it (the syncs are only counted).
  int AtSync = 0;
  TPowerLossFate Fate = TPowerLossFate::DropUnsynced;
  std::uint32_t Seed = 0; // for TPowerLossFate::Torn
};

// Starts recording: every regular file in plan.Directory counts as durable as it is now.
// Replaces a simulation already running. Raises std::filesystem::filesystem_error when the
// directory cannot be read.
void StartPowerLossSimulation(const TPowerLossPlan &plan);
// Stops recording and forgets what was recorded.
void StopPowerLossSimulation();
// The syncs seen since the start.
int PowerLossSyncCount();
// The machine stops now, with the plan's fate (without a running simulation the process
// only dies).
[[noreturn]] void PowerLossNow();

} // namespace nexora
