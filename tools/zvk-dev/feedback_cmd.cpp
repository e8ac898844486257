// zvk-dev feedback shrink IN OUT
//   Writes the bytes the feedback upload would send for the image IN.
// zvk-dev feedback upload [--root URL] FILE
//   Runs the ticket upload of FILE through the API client and prints the
//   image URL. ZVK_STANDIN_TRUST and ZVK_LOG as for the api command.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "api/api.h"
#include "api/telemetry/feedback_image_upload.h"
#include "api/telemetry/feedback_upload_v2.h"
#include "commands.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"

namespace zvk::dev {

namespace {

int usage() {
  std::fprintf(stderr, "usage: zvk-dev feedback shrink IN OUT | feedback upload [--root URL] FILE\n");
  return 2;
}

// Reports its own error, so callers only return 1. An empty file gives empty bytes, not nullopt.
std::optional<core::crypto::Bytes> readBytes(const std::string& path) {
  const auto text = readTextFile(path);
  if (!text) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  return core::crypto::toBytes(*text);
}

// Works without the API client, its settings or the trust file. IN is read completely before OUT
// is opened, so both may name the same file.
int shrink(const std::string& in, const std::string& out) {
  const auto bytes = readBytes(in);
  if (!bytes) return 1;
  const auto shrunk = api::FeedbackUploadV2::compressUnderMaxBytes(*bytes);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(shrunk.data()), static_cast<std::streamsize>(shrunk.size()));
  // Flushing before the report brings out a late write error, so the JSON line is printed only
  // once the bytes have been handed over.
  if (!file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  // Compares contents, so it is false when the image came back byte for byte the same.
  const bool reencoded = shrunk != *bytes;
  std::cout << Json{{"in_bytes", bytes->size()},
                    {"out_bytes", shrunk.size()},
                    {"reencoded", reencoded},
                    {"within_limit", shrunk.size() <= api::FeedbackUploadV2::kMaxBytes}}
                   .dump()
            << std::endl;
  // Exits with 0 even if the result is over the limit; a caller has to look at "within_limit".
  return 0;
}

int upload(const std::string& root, const std::string& path) {
  auto bytes = readBytes(path);
  if (!bytes) return 1;
  if (!applyStandinEnvironment()) return 1;
  try {
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    if (!root.empty()) api::Api::setRuntimeApiRootUrl(root);
    // Only the last path component goes along as the name: "/tmp/a/shot.png" is sent as
    // "shot.png".
    const std::string name = std::filesystem::path(path).filename().string();
    const auto url = core::runToEnd(io, api::FeedbackImageUpload::upload(std::move(*bytes), name));
    // A failed upload prints {"url":null} and exits with 1, so the output is JSON in both cases.
    std::cout << Json{{"url", url ? Json(*url) : Json()}}.dump() << std::endl;
    return url ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zvk-dev feedback: %s\n", e.what());
    return 1;
  }
}

}  // namespace

// Forms are told apart by the exact argument count, and --root must come before FILE. An empty
// root leaves the client's own root in place.
int feedbackCommand(const Args& args) {
  if (args.size() == 3 && args[0] == "shrink") return shrink(args[1], args[2]);
  if (args.size() == 2 && args[0] == "upload") return upload("", args[1]);
  if (args.size() == 4 && args[0] == "upload" && args[1] == "--root") return upload(args[2], args[3]);
  return usage();
}

}  // namespace zvk::dev
