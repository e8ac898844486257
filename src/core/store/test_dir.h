// A fresh temporary directory for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/fs/path_text.h"

namespace zvk::core::testing {

class TestDir {
 public:
  // `suffix`: more of the name (a folder named in another script, say).
  explicit TestDir(const std::string& suffix = {}) {
    std::random_device random;
    for (;;) {
      const auto candidate =
          std::filesystem::temp_directory_path() / fs::pathOf("zvk-store-" + std::to_string(random()) + suffix);
      // create_directory is false when the name exists: another test's.
      if (std::filesystem::create_directory(candidate)) {
        path_ = fs::textOf(candidate);
        break;
      }
    }
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(fs::pathOf(path_), ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  static std::vector<std::uint8_t> read(const std::string& path) {
    std::ifstream in(fs::pathOf(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(fs::pathOf(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string path_;
};

}  // namespace zvk::core::testing
