#include "core/store/box.h"

#include <algorithm>
#include <cerrno>
#include <cctype>

namespace zvk::core::box {

namespace {

constexpr std::size_t kCopyChunk = 64000;

// The process-wide registry of open boxes. A store held in a static (the
// application's global one) may close its box after the registry itself is
// destroyed at exit; `alive` (constant-initialised) tells.
struct Registry {
  std::map<std::string, std::weak_ptr<Box>, std::less<>> boxes;
  static inline bool alive = false;
  Registry() { alive = true; }
  ~Registry() { alive = false; }
};

std::map<std::string, std::weak_ptr<Box>, std::less<>>& registry() {
  static Registry instance;
  return instance.boxes;
}

}  // namespace

std::string lowerName(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Box::Box(std::string name, std::optional<std::string> path, CompactionPolicy policy)
    : name_(lowerName(name)), path_(std::move(path)), policy_(std::move(policy)) {}

Box::~Box() {
  if (open_) close();
}

std::shared_ptr<Box> Box::open(fs::FileSystem& fs, const std::string& name, const std::string& dataPath,
                               fs::FileBytes&& bytes, CompactionPolicy policy) {
  std::shared_ptr<Box> box(new Box(name, dataPath, std::move(policy)));
  box->fs_ = &fs;
  const std::uint64_t end = bytes.size();
  box->load(std::move(bytes));
  box->file_ = std::make_unique<AppendFile>(fs.open(dataPath, fs::OpenMode::readWrite), end);
  box->registerOpen(box);
  return box;
}

std::shared_ptr<Box> Box::openInMemory(const std::string& name, std::span<const std::uint8_t> bytes) {
  std::shared_ptr<Box> box(new Box(name, std::nullopt, {}));
  box->load(fs::FileBytes::copyOf(bytes));
  box->registerOpen(box);
  return box;
}

std::shared_ptr<Box> Box::findOpen(std::string_view name) {
  auto& boxes = registry();
  auto it = boxes.find(lowerName(name));
  if (it == boxes.end()) return nullptr;
  auto box = it->second.lock();
  return box && box->isOpen() ? box : nullptr;
}

void Box::registerOpen(const std::shared_ptr<Box>& self) { registry()[name_] = self; }

void Box::load(fs::FileBytes&& bytes) {
  // Frame lengths alone give the frame count, so the index is sized once.
  std::size_t frames = 0;
  const std::span<const std::uint8_t> data = bytes.span();
  for (std::size_t at = 0; data.size() - at >= 4; ++frames) {
    const std::uint32_t length = static_cast<std::uint32_t>(data[at]) | data[at + 1] << 8 | data[at + 2] << 16 |
                                 static_cast<std::uint32_t>(data[at + 3]) << 24;
    if (length < kMinFrameLength || length > data.size() - at) break;
    at += length;
  }
  text_.reserve(frames);

  std::size_t offset = 0;
  TextFrameView text;
  while (offset < data.size()) {
    if (!readTextFrame(data, offset, text)) [[unlikely]] {
      offset += loadFrame(data, offset);
      continue;
    }
    if (text.value) {
      // The key views the bytes read, which the box keeps.
      auto [it, inserted] = text_.try_emplace(TextKey::viewOf(text.key));
      if (!inserted) ++deleted_;
      it->second.offset = offset;
      it->second.length = text.length;
      it->second.text = *text.value;
      it->second.value.reset();
    } else if (auto it = text_.find(text.key); it != text_.end()) {
      text_.erase(it);
      ++deleted_;
    }
    offset += text.length;
  }
  // The buffer's storage moves with it, so the views taken above stay valid.
  loaded_ = std::move(bytes);
}

// Any frame but a text key with a text value or none (older writers'
// values, integer keys), or a bad one: its length, or BoxError.
std::uint32_t Box::loadFrame(std::span<const std::uint8_t> data, std::size_t offset) {
  std::optional<FrameView> frame;
  try {
    frame = readFrameView(data, offset);
  } catch (const BoxError& e) {
    if (!e.frameError()) throw;
    throw BoxError(e.what(), true, offset);
  }
  if (!frame) {
    throw BoxError("Wrong checksum in box data file at offset " + std::to_string(offset) +
                       ". Box may be corrupted.",
                   true, offset);
  }
  const bool isDelete = std::holds_alternative<std::monostate>(frame->value);
  auto entry = [&] {
    Entry e{offset, frame->length, {}, {}};
    if (auto* text = std::get_if<std::string_view>(&frame->value)) e.text = *text;
    else if (auto* json = std::get_if<Json>(&frame->value)) e.value = std::move(*json);
    return e;
  };
  auto apply = [&](auto& index, auto key) {
    if (isDelete) {
      auto it = index.find(key);
      if (it != index.end()) {
        index.erase(it);
        ++deleted_;
      }
      return;
    }
    auto [it, inserted] = index.try_emplace(std::move(key));
    if (!inserted) ++deleted_;
    it->second = entry();
  };
  if (auto* text = std::get_if<std::string_view>(&frame->key)) {
    apply(text_, TextKey::viewOf(*text));
  } else {
    const auto key = std::get<std::uint32_t>(frame->key);
    largestIntegerKey_ = std::max(largestIntegerKey_.value_or(0), key);
    apply(integer_, key);
  }
  return frame->length;
}

void Box::checkOpen() const {
  if (!open_) throw std::logic_error("Box has already been closed.");
  // A disk box whose handle went away in a failed compaction.
  if (path_ && !file_) throw fs::FsError::fromErrno("Write failed", *path_, EBADF);
}

const Json* Box::get(std::string_view key) const {
  auto it = text_.find(key);
  return it == text_.end() ? nullptr : &it->second.json();
}

void Box::putAll(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  changes.reserve(pairs.size());
  for (const auto& [key, value] : pairs) changes.emplace_back(key, value);
  appendFrames(changes);
}

void Box::remove(const std::string& key) {
  checkOpen();
  if (!text_.contains(key)) return;
  appendFrames({{key, std::nullopt}});
}

void Box::appendFrames(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  checkOpen();
  if (changes.empty()) return;
  Bytes buffer;
  buffer.reserve(4096);
  for (const auto& [key, value] : changes) appendTextFrame(buffer, key, value);

  // The index changes first; a failed write puts it back as it was.
  struct Undo {
    std::string key;
    std::optional<Entry> previous;
  };
  std::vector<Undo> undo;
  undo.reserve(changes.size());
  const std::size_t deletedBefore = deleted_;
  std::uint64_t offset = file_ ? file_->end() : 0;
  std::size_t pos = 0;
  for (const auto& [key, value] : changes) {
    const std::uint32_t length = static_cast<std::uint32_t>(buffer[pos]) | buffer[pos + 1] << 8 |
                                 buffer[pos + 2] << 16 | static_cast<std::uint32_t>(buffer[pos + 3]) << 24;
    auto it = text_.find(key);
    undo.push_back({key, it == text_.end() ? std::nullopt : std::optional<Entry>(it->second)});
    if (value) {
      Entry entry{offset, length, {}, Json(*value)};
      if (it != text_.end()) {
        it->second = std::move(entry);
        ++deleted_;
      } else {
        text_.emplace(TextKey::copyOf(key), std::move(entry));
      }
    } else if (it != text_.end()) {
      text_.erase(it);
      ++deleted_;
    }
    offset += length;
    pos += length;
  }

  if (file_) {
    try {
      file_->append(buffer);
    } catch (...) {
      for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        auto found = text_.find(it->key);
        if (!it->previous) {
          if (found != text_.end()) text_.erase(found);
        } else if (found != text_.end()) {
          found->second = std::move(*it->previous);
        } else {
          text_.emplace(TextKey::copyOf(it->key), std::move(*it->previous));
        }
      }
      deleted_ = deletedBefore;
      throw;
    }
    if (policy_ && policy_(entries(), deleted_)) compact();
  }
}

void Box::clear() {
  checkOpen();
  if (file_) file_->truncate(0);
  text_.clear();
  integer_.clear();
  loaded_ = fs::FileBytes();
  deleted_ = 0;
}

void Box::compact() {
  checkOpen();
  if (!file_ || !path_) return;
  const std::string& dataPath = *path_;
  const std::string compactionPath = dataPath + "c";

  struct Live {
    std::uint64_t offset;
    std::uint32_t length;
    Entry* entry;
  };
  std::vector<Live> live;
  live.reserve(entries());
  for (auto& [key, entry] : text_) live.push_back({entry.offset, entry.length, &entry});
  for (auto& [key, entry] : integer_) live.push_back({entry.offset, entry.length, &entry});
  std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) { return a.offset < b.offset; });

  {
    auto out = fs_->open(compactionPath, fs::OpenMode::truncate);
    Bytes chunk;
    chunk.reserve(kCopyChunk * 2);
    std::uint64_t written = 0;
    auto flushChunk = [&] {
      out->writeAt(written, chunk);
      written += chunk.size();
      chunk.clear();
    };
    for (const auto& frame : live) {
      auto bytes = file_->file().readAt(frame.offset, frame.length);
      if (bytes.size() != frame.length) throw BoxError("Could not compact box: Unexpected EOF.", false);
      chunk.insert(chunk.end(), bytes.begin(), bytes.end());
      if (chunk.size() >= kCopyChunk) flushChunk();
    }
    if (!chunk.empty()) flushChunk();
    // On disk before it replaces the data file: a power loss must not leave a short file.
    out->sync();
    out->close();
  }
  file_->close();
  file_.reset();
  fs_->rename(compactionPath, dataPath);
  auto reopened = fs_->open(dataPath, fs::OpenMode::readWrite);
  const auto end = reopened->length();
  file_ = std::make_unique<AppendFile>(std::move(reopened), end);

  std::uint64_t offset = 0;
  for (auto& frame : live) {
    frame.entry->offset = offset;
    offset += frame.length;
  }
  deleted_ = 0;
}

void Box::close() {
  if (!open_) return;
  open_ = false;
  if (file_) {
    file_->close();
    file_.reset();
  }
  if (!Registry::alive) return;
  auto& boxes = registry();
  auto it = boxes.find(name_);
  if (it != boxes.end()) {
    auto current = it->second.lock();
    if (!current || current.get() == this) boxes.erase(it);
  }
}

Box::Contents Box::contents() const {
  Contents all;
  for (const auto& [key, entry] : text_) all.emplace(std::string_view(key), entry.json());
  for (const auto& [key, entry] : integer_) all.emplace(std::to_string(key), entry.json());
  return all;
}

}  // namespace zvk::core::box
