// A box: every live key and value of one data file, held in memory, with the
// file appended to on every change. Also the in-memory box (no file) that the
// store falls back to. Open boxes are registered by lower-cased name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fs/file_system.h"
#include "core/store/append_file.h"
#include "core/store/box_format.h"

namespace zvk::core::box {

// Box names are compared in lower case.
std::string lowerName(std::string_view name);

class Box {
 public:
  // Asked after every successful append; true compacts.
  using CompactionPolicy = std::function<bool(std::size_t entries, std::size_t deleted)>;
  using Contents = std::map<std::string, Json>;

  // Builds the index from the data file's bytes and opens the file for
  // appending. Throws BoxError on the first bad frame.
  static std::shared_ptr<Box> open(fs::FileSystem& fs, const std::string& name, const std::string& dataPath,
                                   std::span<const std::uint8_t> bytes, CompactionPolicy policy);
  static std::shared_ptr<Box> openInMemory(const std::string& name, std::span<const std::uint8_t> bytes = {});
  // The open box of that name (any case), or null.
  static std::shared_ptr<Box> findOpen(std::string_view name);

  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box();

  const std::string& name() const { return name_; }
  const std::optional<std::string>& path() const { return path_; }
  bool isOpen() const { return open_; }
  bool inMemory() const { return !path_; }

  const Json* get(std::string_view key) const;
  // All pairs of one call go to the file in one write.
  void putAll(const std::vector<std::pair<std::string, std::string>>& pairs);
  void put(const std::string& key, const std::string& value) { putAll({{key, value}}); }
  // Appends a delete frame when the key is live.
  void remove(const std::string& key);
  void clear();
  // Rewrites the data file with the live frames only.
  void compact();
  void close();

  Contents contents() const;
  std::size_t entries() const { return text_.size() + integer_.size(); }
  std::size_t deleted() const { return deleted_; }

 private:
  struct Entry {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    Json value;
  };

  Box(std::string name, std::optional<std::string> path, CompactionPolicy policy);
  void load(std::span<const std::uint8_t> bytes);
  void checkOpen() const;
  void appendFrames(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes);
  void registerOpen(const std::shared_ptr<Box>& self);

  std::string name_;
  std::optional<std::string> path_;
  CompactionPolicy policy_;
  fs::FileSystem* fs_ = nullptr;
  std::unique_ptr<AppendFile> file_;
  std::unordered_map<std::string, Entry> text_;
  std::map<std::uint32_t, Entry> integer_;
  std::size_t deleted_ = 0;
  std::optional<std::uint32_t> largestIntegerKey_;
  bool open_ = true;
};

}  // namespace zvk::core::box
