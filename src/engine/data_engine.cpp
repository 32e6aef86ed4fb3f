/*
 * The engine object's lifecycle, its locale registry, the table-version check and the text-index
 * hooks. Construction sets limits for large files off. Start recomputes them from the settings,
 * seeds the generator and marks the engine active. Stop closes the registry's files. The
 * destructor frees the sessions, stops the engine, and only then lets the registry go. Locale
 * lookups search the list that BuildLocaleList fills, with "ANSI Standard" kept first, and
 * DataEngine builds that list once, when the process engine is created.
 */
#include "engine/data_engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

#include "platform/os/os_locales.h"
#include "support/short_text.h"

namespace nexora {
namespace {

// With CurrentTableVersion at 6, a version byte of 5 reports an old version and 9 a bad signature.
constexpr std::uint8_t OldestCurrentVersion = 7;
// Indexed by the version byte: entry 4 is "2.00".
constexpr std::array<const char *, 7> TableVersionNames = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};

constexpr std::uint32_t GermanGermanyLocaleId = 0x0407;
constexpr std::uint32_t SortGermanPhoneBook = 1;
// The sort id sits in bits 16 and up: 0x0407 | (1 << 16) gives 0x10407.
constexpr std::uint32_t GermanPhoneBookLocaleId = GermanGermanyLocaleId | (SortGermanPhoneBook << 16);

} // namespace

TDataEngine::TDataEngine() : limits_(ComputeEngineLimits(false)) { SetEngineSignature(DefaultEngineSignature); }

TDataEngine::~TDataEngine() {
  // Sessions close their directories and tables while the files are still registered;
  // Stop then closes whatever is left, before the file registry goes.
  std::vector<std::unique_ptr<TEngineSession>> sessions;
  {
    std::lock_guard lock(sessionListLock_);
    sessions.swap(sessions_);
  }
  sessions.clear();
  Stop();
  // Clears only the destroying thread's pending failure.
  DropPendingFailure();
}

void TDataEngine::SetEngineSignature(std::string_view signature) {
  engineSignature_ = CutText(signature);
  // Recomputed so that CheckTableIdentity compares against the new signature.
  signatureDigest_ = DigestText(engineSignature_);
}

void TDataEngine::Start(std::string_view lockFileName) {
  // Recomputed from the settings as they are now, replacing the large-files-off limits from
  // construction.
  limits_ = ComputeEngineLimits(settings_.LargeFileSupport);
  {
    std::lock_guard lock(randomLock_);
    // Locked because Random may draw on other threads while this seeds.
    random_.seed(static_cast<std::mt19937::result_type>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                                        std::random_device{}()));
  }
  settings_.LockFileName = CutText(lockFileName);
  active_ = true;
}

void TDataEngine::Stop() {
  // The registry's own list locks are taken without holding the slot's lock.
  if (TEngineFileRegistry *registry = FileRegistry()) {
    registry->CloseAllFiles();
  }
  active_ = false;
}

TEngineFileRegistry *TDataEngine::FileRegistry() const {
  std::lock_guard lock(fileRegistryLock_);
  return fileRegistry_.get();
}

void TDataEngine::InstallFileRegistry(std::unique_ptr<TEngineFileRegistry> registry) {
  std::lock_guard lock(fileRegistryLock_);
  if (fileRegistry_) {
    // The refused registry is freed when the argument goes; the installed one stays.
    throw std::logic_error("the engine's file registry is installed once");
  }
  fileRegistry_ = std::move(registry);
}

std::uint32_t TDataEngine::Random(std::uint32_t range) {
  if (range == 0) {
    // Returns 0 without drawing; otherwise the draw is in [0, range - 1], so range 6 gives 0 to 5.
    return 0;
  }
  std::lock_guard lock(randomLock_);
  return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(random_);
}

bool TDataEngine::IsOldTableVersion(std::uint8_t version) { return version < OldestCurrentVersion; }

TErrorCode TDataEngine::CheckTableIdentity(std::uint8_t version, const TDigest &signature) const {
  if (version != CurrentTableVersion) {
    return IsOldTableVersion(version) ? NEXORA_OLDVERSION : NEXORA_BADSIGNATURE;
  }
  // Built once; a table signed with either this engine's signature or the default one passes.
  static const TDigest defaultDigest = DigestText(DefaultEngineSignature);
  if (!SameDigest(signature, signatureDigest_) && !SameDigest(signature, defaultDigest)) {
    return NEXORA_BADSIGNATURE;
  }
  return NEXORA_NONE;
}

std::string TDataEngine::TableVersionName(std::uint8_t version) {
  return version < TableVersionNames.size() ? TableVersionNames[version] : "";
}

void TDataEngine::BuildLocaleList() {
  locales_.clear();
  for (const TOSLocale &os : EnumerateOSLocales()) {
    // Locales without an abbreviated name are left out of the list.
    if (os.AbbreviatedName.empty()) {
      continue;
    }
    locales_.push_back(std::make_unique<TDataLocale>(os.Id, os.LanguageName, os.AbbreviatedName));
    if (os.Id == GermanGermanyLocaleId) {
      locales_.push_back(std::make_unique<TDataLocale>(GermanPhoneBookLocaleId, "German (German Phone Book)", "DEP"));
    }
  }
  // The stable sort keeps the system's order among equal names.
  std::stable_sort(locales_.begin(), locales_.end(),
                   [](const auto &a, const auto &b) { return a->LanguageName() < b->LanguageName(); });
  // Inserted after the sort, so it stays first whatever its name.
  locales_.insert(locales_.begin(), std::make_unique<TDataLocale>(AnsiStandardLocaleId, "ANSI Standard", "ANSI"));
}

bool TDataEngine::IsLocaleAvailable(std::uint32_t localeId) {
  return localeId == AnsiStandardLocaleId || IsOSLocaleInstalled(localeId);
}

bool TDataEngine::LocaleNameExists(std::string_view languageName) const {
  return std::any_of(locales_.begin(), locales_.end(),
                     [&](const auto &locale) { return SameText(locale->LanguageName(), languageName); });
}

std::uint32_t TDataEngine::LocaleIdOf(std::string_view languageName) const {
  for (const auto &locale : locales_) {
    if (SameText(locale->LanguageName(), languageName)) {
      return locale->Id();
    }
  }
  // With no match the result is the ANSI Standard id.
  return AnsiStandardLocaleId;
}

const TOrderTable &TDataEngine::GetLocaleOrderTable(std::uint32_t localeId) const {
  for (const auto &locale : locales_) {
    if (locale->Id() == localeId) {
      return locale->OrderTable();
    }
  }
  if (locales_.empty()) {
    // Only before BuildLocaleList: the byte order of "ANSI Standard".
    static const TDataLocale ansi(AnsiStandardLocaleId, "ANSI Standard", "ANSI");
    return ansi.OrderTable();
  }
  // After BuildLocaleList the front entry is ANSI Standard, since that list puts it first.
  return locales_.front()->OrderTable();
}

std::string TDataEngine::FilterTextIndex(const std::string &tableName, const std::string &fieldName,
                                         const std::string &text) {
  // The hook edits this copy; the caller's text is left unchanged.
  std::string filtered = text;
  if (hooks_.TextIndexFilter) {
    hooks_.TextIndexFilter(tableName, fieldName, filtered);
  }
  return filtered;
}

bool TDataEngine::FilterTextIndexToken(const std::string &tableName, const std::string &fieldName,
                                       const std::string &token) {
  bool include = true;
  if (hooks_.TextIndexTokenFilter) {
    hooks_.TextIndexTokenFilter(tableName, fieldName, token, include);
  }
  return include;
}

TDataEngine &DataEngine() {
  // Never destroyed: objects torn down at process exit may still raise through it.
  static TDataEngine *engine = [] {
    auto *created = new TDataEngine();
    created->BuildLocaleList();
    return created;
  }();
  return *engine;
}

} // namespace nexora
