// The web surface's plain HTTP answers: the built-in page files, the
// application's assets and the refusals. Every answer carries the headers that
// keep the page's address (it holds the token) and its content to this origin.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zvk::ui {

using WebAnswer = boost::beast::http::response<boost::beast::http::string_body>;
using WebAssetLookup = std::function<std::optional<std::string>(const std::string& path)>;

class WebAnswers {
 public:
  WebAnswers(std::string title, WebAssetLookup assets) : title_(std::move(title)), assets_(std::move(assets)) {}

  // The policy names the WebSocket's address, so it needs the bound port.
  void setPort(std::uint16_t port);

  // A page file or an "assets/..." file; "" is the page itself.
  WebAnswer file(const std::string& path, unsigned version) const;
  WebAnswer plain(boost::beast::http::status status, const std::string& text, unsigned version) const;
  WebAnswer redirect(const std::string& location, unsigned version) const;

 private:
  void headers(WebAnswer& res) const;

  std::string title_;
  WebAssetLookup assets_;
  std::string policy_;
};

}  // namespace zvk::ui
