// zvk-dev zstd decode [--v1] [-D DICT] IN OUT: decodes a file with the
// system's own decoder (the fast path unless --v1).
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core/fs/file_system.h"
#include "zstd/zstd_decoder.h"

namespace zvk::dev {

namespace {

// One read of the whole file (a character iterator costs more than the
// decoding) into storage that is not zeroed first.
std::optional<core::fs::FileBytes> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  core::fs::FileBytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

int usage() {
  std::fprintf(stderr, "usage: zvk-dev zstd decode [--v1] [-D DICT] IN OUT\n");
  return 2;
}

}  // namespace

int zstdCommand(const Args& args) {
  if (args.empty() || args[0] != "decode") return usage();
  bool careful = false;
  std::string dictionaryPath;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--v1") {
      careful = true;
    } else if (args[i] == "-D" && i + 1 < args.size()) {
      dictionaryPath = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return usage();

  std::vector<std::uint8_t> dictionary;
  if (!dictionaryPath.empty()) {
    auto bytes = readFile(dictionaryPath);
    if (!bytes) {
      std::fprintf(stderr, "cannot read %s\n", dictionaryPath.c_str());
      return 1;
    }
    dictionary.assign(bytes->data(), bytes->data() + bytes->size());
  }
  auto input = readFile(files[0]);
  if (!input) {
    std::fprintf(stderr, "cannot read %s\n", files[0].c_str());
    return 1;
  }
  std::vector<std::uint8_t> output;
  try {
    zstd::ZstdDecoder decoder(std::move(dictionary));
    output = decoder.decompress(input->span(), std::nullopt, careful ? zstd::DecodePath::careful : zstd::DecodePath::automatic);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}

}  // namespace zvk::dev
