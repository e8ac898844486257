/*
 * Turns a thrown storage error into a StorageError kind, and a StorageHealth record into short
 * text. The code overloads supply the fixed words that signature joins with slashes.
 * classifyStorageError sorts exceptions by type and hands file system errors to classifyFsError,
 * which tests number and message groups in a fixed order.
 */
#include "core/store/storage_health.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/fs/file_system.h"

namespace zvk::core {

const char* code(StoragePhase phase) {
  switch (phase) {
    case StoragePhase::open: return "open";
    case StoragePhase::write: return "write";
    case StoragePhase::compact: return "compact";
  }
  // Reached only if phase holds a value outside the enumerators.
  return "open";
}

const char* code(StorageError error) {
  switch (error) {
    case StorageError::closed: return "closed";
    case StorageError::noSpace: return "no_space";
    case StorageError::permission: return "permission";
    case StorageError::lock: return "lock";
    case StorageError::other: return "other";
  }
  return "other";
}

const char* code(StorageResult result) {
  switch (result) {
    case StorageResult::reopened: return "reopened";
    case StorageResult::memoryFallback: return "memory_fallback";
    case StorageResult::failed: return "failed";
    case StorageResult::rebuilt: return "rebuilt";
  }
  return "failed";
}

const char* code(StorageBackup backup) { return backup == StorageBackup::ok ? "ok" : "failed"; }

std::string StorageHealth::signature() const {
  std::string text = std::string(code(phase)) + "/" + code(error) + "/" + code(result) + "/" +
                     (dropped ? "true" : "false");
  // The fifth part appears only when a backup outcome is set, as in "open/other/rebuilt/false/ok";
  // otherwise the text ends after the dropped flag.
  if (backup) text += std::string("/") + code(*backup);
  return text;
}

namespace {

bool containsAny(const std::string& text, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

bool codeIn(int osCode, std::initializer_list<int> codes) {
  // Zero matches no list, so without a system code the message text alone decides.
  return osCode != 0 && std::find(codes.begin(), codes.end(), osCode) != codes.end();
}

StorageError classifyFsError(const fs::FsError& error) {
  // Both messages are joined and lowercased because the phrases below are lowercase and find is
  // case-sensitive.
  std::string text = error.message() + " " + error.osMessage();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const int os = error.osCode();
  // Both numbering schemes: Windows (6, 112, 39, 32, 33, 5) and POSIX (9, 28, 11, 1, 13).
  if (codeIn(os, {9, 6}) || containsAny(text, {"file closed", "file is closed", "bad file descriptor", "invalid handle"}))
    return StorageError::closed;
  if (codeIn(os, {28, 39, 112}) || containsAny(text, {"no space left"})) return StorageError::noSpace;
  // The first matching group wins: code 32 gives lock, unless the text already matched closed or
  // noSpace above.
  if (codeIn(os, {11, 32, 33}) ||
      containsAny(text, {"lock failed", "sharing violation", "resource temporarily unavailable"}))
    return StorageError::lock;
  if (codeIn(os, {1, 5, 13}) || containsAny(text, {"permission denied", "operation not permitted", "access is denied"}))
    return StorageError::permission;
  return StorageError::other;
}

}  // namespace

StorageError classifyStorageError(const std::exception_ptr& error) noexcept {
  try {
    // Rethrowing is how the stored exception's type becomes visible; a null pointer skips this and
    // ends as other.
    if (error) std::rethrow_exception(error);
  } catch (const StorageTimeoutError&) {
    return StorageError::lock;
  } catch (const fs::FsError& e) {
    // Building the text can itself throw, and the outer catch (...) does not cover its sibling
    // handlers, so without this inner try the noexcept would terminate the process.
    try {
      return classifyFsError(e);
    } catch (...) {
      return StorageError::other;
    }
  } catch (...) {
  }
  return StorageError::other;
}

}  // namespace zvk::core
