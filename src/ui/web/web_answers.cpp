/*
 * Builds the HTTP answers: short texts, redirects and files, all with the same set of headers.
 * setPort() composes the policy that headers() sends, so it has to run before the answers that
 * should carry that port. file() tries the built-in assets first, then the assets_ callback for
 * names under assets/, and otherwise answers 404 through plain().
 */
#include "ui/web/web_answers.h"

#include <boost/beast/http/field.hpp>

#include "ui/web/web_surface.h"

namespace zvk::ui {

namespace http = boost::beast::http;

namespace {

// The match is case-sensitive, so "a.PNG" gets the generic type. With nosniff set in headers(),
// the browser goes by this type and does not guess from the content.
std::string mimeFor(const std::string& path) {
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "json") return "application/json";
  return "application/octet-stream";
}

std::string htmlEscape(const std::string& s) {
  std::string out;
  // Going character by character keeps the & of an entity just written from being escaped again;
  // the bytes of UTF-8 text pass through unchanged.
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

void WebAnswers::setPort(std::uint16_t port) {
  const std::string p = std::to_string(port);
  // Both loopback names are listed because a policy matches the host as written: localhost does
  // not cover 127.0.0.1.
  policy_ =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: http: https:; "
      "font-src 'self' data:; connect-src ws://127.0.0.1:" +
      p + " ws://localhost:" + p + "; frame-ancestors 'none'";
}

// An asset or an error answer opened on its own (an SVG, a text) is a document
// too: the policy goes with every answer, not only with the page.
void WebAnswers::headers(WebAnswer& res) const {
  res.set(http::field::server, "zvk-ui");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  // The page address holds the token: never hand it to another site.
  res.set("Referrer-Policy", "no-referrer");
  res.set("Content-Security-Policy", policy_);
}

WebAnswer WebAnswers::plain(http::status status, const std::string& text, unsigned version) const {
  WebAnswer res{status, version};
  headers(res);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.keep_alive(false);
  res.body() = text;
  // Derives Content-Length from the body, so it has to come after the body is filled.
  res.prepare_payload();
  return res;
}

WebAnswer WebAnswers::redirect(const std::string& location, unsigned version) const {
  WebAnswer res{http::status::found, version};
  headers(res);
  res.set(http::field::location, location);
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.prepare_payload();
  return res;
}

WebAnswer WebAnswers::file(const std::string& path, unsigned version) const {
  std::string name = path.empty() ? "index.html" : path;
  // Refuses two dots anywhere in the name, before either lookup, so "a..b.png" is not found
  // either.
  if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos) {
    return plain(http::status::not_found, "not found", version);
  }
  WebAnswer res{http::status::ok, version};
  headers(res);
  if (const WebAsset* a = findWebAsset(name)) {
    res.set(http::field::content_type, a->mime);
    res.body().assign(reinterpret_cast<const char*>(a->data), a->size);
    if (name == "index.html") {
      const std::string marker = "__TITLE__";
      // Only the first marker is replaced, and a page without one goes out as it is. The title
      // lands in HTML, hence the escaping.
      if (auto at = res.body().find(marker); at != std::string::npos) {
        res.body().replace(at, marker.size(), htmlEscape(title_));
      }
    }
  } else if (name.rfind("assets/", 0) == 0 && assets_) {
    // The callback gets the name with its assets/ prefix still on. When no callback is set, such
    // names end in the 404 below.
    auto bytes = assets_(name);
    if (!bytes) return plain(http::status::not_found, "not found", version);
    res.set(http::field::content_type, mimeFor(name));
    res.body() = std::move(*bytes);
  } else {
    return plain(http::status::not_found, "not found", version);
  }
  res.prepare_payload();
  return res;
}

}  // namespace zvk::ui
