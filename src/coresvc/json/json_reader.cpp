/*
 * Parses JSON text by recursive descent into a JsonValue tree. json_parse clears the result,
 * checks the text size and hands over to a JsonReader, whose value() picks a branch by the first
 * character and calls itself through object() and array(). They share one position that only moves
 * forward, and the first false passes straight up and ends the parse. There is no branch for null,
 * so a successfully parsed tree holds no null value.
 */
#include "coresvc/json/json.h"

namespace zvk::coresvc {
namespace {

// Walks the text once; strings and digits are the only copies made. The depth
// limit bounds the recursion, the value count and text size bound memory.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool document(JsonValue& out) {
    if (!value(out, 0)) return false;
    skipSpace();
    return pos_ == text_.size();
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

  void skipSpace() {
    while (!atEnd()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
      ++pos_;
    }
  }

  bool startsWith(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }

  // The top value is level 0, so 25 nested arrays use levels 0 to 24 and pass, while a 26th, or a
  // number inside the 25th, is at level 25 and fails.
  bool value(JsonValue& out, int level) {
    if (level > JsonLimits::maxDepth) return false;
    if (++count_ > JsonLimits::maxValues) return false;
    skipSpace();
    if (atEnd()) return false;
    char c = text_[pos_];
    if (c == '{') return object(out, level);
    if (c == '[') return array(out, level);
    if (c == '"') {
      out.kind = JsonKind::string;
      return string(out.text);
    }
    // Only the prefix is compared: "truex" matches here, and the x left over fails in the caller,
    // which expects a comma, a closing bracket or the end.
    if (startsWith("true")) {
      out.kind = JsonKind::boolean;
      out.text = "true";
      pos_ += 4;
      return true;
    }
    if (startsWith("false")) {
      out.kind = JsonKind::boolean;
      out.text = "false";
      pos_ += 5;
      return true;
    }
    // Whatever is left, such as null or a minus sign, fails in number() for want of a digit.
    return number(out);
  }

  bool object(JsonValue& out, int level) {
    out.kind = JsonKind::object;
    ++pos_;
    skipSpace();
    if (!atEnd() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (atEnd() || text_[pos_] != '"') return false;
      std::string key;
      if (!string(key)) return false;
      // The limit applies to the decoded key, so an escaped quote counts as one byte.
      if (key.size() > JsonLimits::maxKey) return false;
      auto [slot, inserted] = out.members.try_emplace(std::move(key));
      if (!inserted) return false;
      skipSpace();
      if (atEnd() || text_[pos_] != ':') return false;
      ++pos_;
      if (!value(slot->second, level + 1)) return false;
      skipSpace();
      if (atEnd()) return false;
      char c = text_[pos_++];
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  bool array(JsonValue& out, int level) {
    out.kind = JsonKind::array;
    ++pos_;
    skipSpace();
    if (!atEnd() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      out.items.emplace_back();
      // After a comma the loop comes back here for a value, so "[1,]" fails on the bracket.
      if (!value(out.items.back(), level + 1)) return false;
      skipSpace();
      if (atEnd()) return false;
      char c = text_[pos_++];
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool number(JsonValue& out) {
    std::size_t start = pos_;
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++pos_;
    std::size_t len = pos_ - start;
    // Nine digits at most keep the number within 32 bits, signed or not.
    if (len == 0 || len > JsonLimits::maxDigits) return false;
    if (len >= 2 && text_[start] == '0') return false;
    out.kind = JsonKind::number;
    out.text.assign(text_.substr(start, len));
    return true;
  }

  // Only \" \/ \\ escapes; raw control bytes refused; UTF-8 checked byte by
  // byte (no overlong forms, surrogates or code points above U+10FFFF).
  bool string(std::string& out) {
    ++pos_;
    for (;;) {
      if (atEnd()) return false;
      unsigned char c = peek();
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) return false;
        char e = text_[pos_ + 1];
        if (e != '"' && e != '/' && e != '\\') return false;
        out.push_back(e);
        pos_ += 2;
        continue;
      }
      if (c < 0x20) return false;
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      // follow is the count of continuation bytes; lo and hi narrow the first of them only. After
      // E0 it must be at least A0, so E0 9F BF, an overlong form, is refused.
      int follow;
      unsigned char lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        follow = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        follow = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        follow = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      } else {
        return false;
      }
      // Demands one byte beyond the sequence, as a closing quote must still come; this also keeps
      // the reads below in bounds.
      if (text_.size() - pos_ <= static_cast<std::size_t>(follow)) return false;
      for (int i = 1; i <= follow; ++i) {
        unsigned char b = static_cast<unsigned char>(text_[pos_ + i]);
        unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return false;
      }
      out.append(text_.substr(pos_, follow + 1));
      pos_ += follow + 1;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
};

}  // namespace

bool json_parse(std::string_view text, JsonValue& out) {
  // Needed when the caller reuses a value: old members would count as duplicates and old items
  // would stay in front of the new ones.
  out = JsonValue{};
  if (text.empty() || text.size() > JsonLimits::maxText) return false;
  return JsonReader(text).document(out);
}

}  // namespace zvk::coresvc
