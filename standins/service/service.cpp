#include "service.h"

#include "envelopes.h"

#include "asio/loop_thread.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "diagnosis_answers.h"
#include "encrypted_channels.h"
#include "feedback.h"
#include "form.h"
#include "hostile.h"

namespace zvk::standins {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
constexpr auto useTask = asio::as_tuple(asio::use_awaitable);

struct StandinService::Impl {
  std::unique_ptr<asio::ssl::context> trusted;
  std::unique_ptr<asio::ssl::context> untrusted;
  std::uint16_t plainPort = 0, tlsPort = 0, untrustedPort = 0;
  // Its acceptors and sessions live in its coroutines, so they end on its thread.
  LoopThread loop;
};

namespace {

std::unique_ptr<asio::ssl::context> serverContext(const Pem& leaf) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  context->use_certificate_chain(asio::buffer(leaf.certificate));
  context->use_private_key(asio::buffer(leaf.privateKey), asio::ssl::context::pem);
  return context;
}

template <class Stream>
asio::awaitable<void> serveStream(Stream& stream, tcp::socket& socket,
                                  const std::function<ChannelAnswer(const http::request<http::string_body>&)>& handle) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(16u << 20);
    auto [readError, n] = co_await http::async_read(stream, buffer, parser, useTask);
    if (readError) co_return;
    auto request = parser.release();
    ChannelAnswer answer = handle(request);
    if (answer.hostile) {
      co_await serveHostile(stream, socket, *answer.hostile);
      co_return;
    }
    if (answer.delayMs > 0) {
      asio::steady_timer timer(socket.get_executor(), std::chrono::milliseconds(answer.delayMs));
      co_await timer.async_wait(useTask);
    }
    if (answer.reset) {
      error_code ignored;
      socket.set_option(asio::socket_base::linger(true, 0), ignored);
      socket.close(ignored);
      co_return;
    }
    http::response<http::string_body> response{static_cast<http::status>(answer.status), 11};
    response.set(http::field::server, "zvk-standin-service");
    response.set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.keep_alive(request.keep_alive());
    response.body() = std::move(answer.body);
    response.prepare_payload();
    auto [writeError, written] = co_await http::async_write(stream, response, useTask);
    if (writeError || !response.keep_alive()) break;
  }
  error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

StandinService::StandinService(ServiceOptions options)
    : options_(std::move(options)), authority_(makeAuthority("Zevkaro stand-in authority " + randomHex(8))) {
  // Before the legacy channel, which would take "/e/v2u" for a device id.
  addChannel(feedbackUploadChannel(api_.feedbackShared()));
  addChannel(envelopeChannel(envelopes_ = std::make_shared<EnvelopeInbox>()));
  addEncryptedChannels(*this);
}

StandinService::~StandinService() { stop(); }

void StandinService::addChannel(Channel channel) {
  std::lock_guard lock(mutex_);
  channels_.push_back(std::move(channel));
}

void StandinService::start() {
  if (impl_) return;
  impl_ = std::make_unique<Impl>();
  auto& impl = *impl_;
  std::vector<std::string> names = {options_.host, "localhost"};
  if (!options_.linkHost.empty()) names.push_back(options_.linkHost);
  impl.trusted = serverContext(issueServerCertificate(authority_, names));
  impl.untrusted =
      serverContext(issueServerCertificate(makeAuthority("Nobody trusts this authority " + randomHex(8)), names));

  auto address = asio::ip::make_address(options_.host);
  auto listen = [&](std::uint16_t port, asio::ssl::context* tls) -> std::uint16_t {
    tcp::acceptor acceptor(impl.loop.context(), tcp::endpoint(address, port), true);
    const auto bound = acceptor.local_endpoint().port();
    asio::co_spawn(
        impl.loop.context(),
        [this, acceptor = std::move(acceptor), tls]() mutable -> asio::awaitable<void> {
          for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(useTask);
            if (ec) co_return;
            asio::co_spawn(
                acceptor.get_executor(),
                [this, tls, socket = std::move(socket)]() mutable -> asio::awaitable<void> {
                  // A send the client left behind is cancelled when the loop ends.
                  const auto held = impl_->loop.open().hold(socket);
                  error_code peerError;
                  const auto remote = socket.remote_endpoint(peerError);
                  error_code localError;
                  const auto local = socket.local_endpoint(localError);
                  const std::string peer = peerError    ? std::string()
                                           : localError ? remote.address().to_string()
                                                        : exitAddress(options_.nodeExits, remote, local);
                  auto handle = [this, peer](const http::request<http::string_body>& request) {
                    const std::string method(request.method_string());
                    const std::string target(request.target());
                    const std::string contentType(request[http::field::content_type]);
                    std::vector<Channel> channels;
                    {
                      std::lock_guard lock(mutex_);
                      channels = channels_;
                    }
                    InnerHandler inner = [this, &peer](InnerRequest r) {
                      r.peer = peer;
                      return serveInner(std::move(r));
                    };
                    for (const auto& channel : channels) {
                      if (auto answer = channel(method, target, contentType, request.body(), inner)) return *answer;
                    }
                    InnerRequest plain;
                    plain.peer = peer;
                    plain.channel = "plain";
                    plain.method = method;
                    const auto question = target.find('?');
                    plain.path = target.substr(0, question);
                    if (question != std::string::npos) plain.params = parseForm(target.substr(question + 1));
                    if (method == "POST") {
                      if (contentType.starts_with("application/json")) {
                        plain.params = Json::parse(request.body(), nullptr, false);
                      } else {
                        plain.params = parseForm(request.body());
                      }
                    }
                    for (const auto& field : request) {
                      plain.headers[std::string(field.name_string())] = std::string(field.value());
                    }
                    return serveInner(std::move(plain));
                  };
                  if (tls) {
                    asio::ssl::stream<tcp::socket&> stream(socket, *tls);
                    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, useTask);
                    if (!ec) co_await serveStream(stream, socket, handle);
                  } else {
                    co_await serveStream(socket, socket, handle);
                  }
                },
                asio::detached);
          }
        },
        asio::detached);
    return bound;
  };
  impl.plainPort = listen(options_.plainPort, nullptr);
  impl.tlsPort = listen(options_.tlsPort, impl.trusted.get());
  impl.untrustedPort = listen(options_.untrustedPort, impl.untrusted.get());
  api_.setRoots(plainRoot(), tlsRoot(),
                options_.linkHost.empty() ? tlsRoot() : "https://" + options_.linkHost + ":" + std::to_string(impl.tlsPort));
  impl.loop.start();
}

void StandinService::stop() {
  if (!impl_) return;
  impl_->loop.stop();
  impl_.reset();
}

std::string StandinService::plainRoot() const {
  return "http://" + options_.host + ":" + std::to_string(impl_ ? impl_->plainPort : 0);
}
std::string StandinService::tlsRoot() const {
  return "https://" + options_.host + ":" + std::to_string(impl_ ? impl_->tlsPort : 0);
}
std::string StandinService::untrustedRoot() const {
  return "https://" + options_.host + ":" + std::to_string(impl_ ? impl_->untrustedPort : 0);
}

Json StandinService::trustDocument() const {
  std::lock_guard lock(mutex_);
  Json document = {{"ca_pem", authority_.certificate}};
  for (const auto& [key, value] : trustExtras_.items()) document[key] = value;
  return document;
}

void StandinService::setTrustExtras(Json extras) {
  std::lock_guard lock(mutex_);
  trustExtras_ = std::move(extras);
}

void StandinService::setDictionary(int id, std::string base64) {
  std::lock_guard lock(mutex_);
  api_.setDictionary(id, std::move(base64));
}

void StandinService::setServerTimeMs(std::int64_t wallMs) { api_.setServerTimeMs(wallMs); }

void StandinService::setFault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path] = std::move(fault);
}

void StandinService::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<ReceivedRequest> StandinService::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<Json> StandinService::clientLogReports() const {
  std::vector<Json> reports;
  for (const auto& r : received()) {
    if (r.path != "/user/client-log" || r.method != "POST" || !r.params.is_object()) continue;
    Json report = r.params;
    for (const char* key : {"tags", "context"}) {
      if (!report.contains(key) || !report[key].is_string()) continue;
      auto decoded = Json::parse(report[key].get<std::string>(), nullptr, false);
      if (!decoded.is_discarded()) report[key] = std::move(decoded);
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

std::size_t StandinService::countReceived(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : received_) n += r.path == path ? 1 : 0;
  return n;
}

void StandinService::clearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

ChannelAnswer StandinService::serveInner(InnerRequest request) {
  std::optional<Fault> fault;
  {
    std::lock_guard lock(mutex_);
    received_.push_back({request.channel, request.method, request.path, request.params, request.headers});
    if (auto it = faults_.find(request.path); it != faults_.end()) {
      fault = it->second;
      if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
    }
  }
  ChannelAnswer answer;
  if (fault) {
    switch (fault->kind) {
      case Fault::Kind::status:
        answer.status = fault->status;
        answer.contentType = "text/html";
        answer.body = "<html><body>" + std::to_string(fault->status) + "</body></html>";
        return answer;
      case Fault::Kind::redirect:
        answer.status = fault->status;
        answer.headers.emplace_back("Location", fault->location);
        return answer;
      case Fault::Kind::reset:
        answer.reset = true;
        return answer;
      case Fault::Kind::badJson:
        answer.body = "<html>not json</html>";
        return answer;
      case Fault::Kind::nullJson:
        answer.body = "null";
        return answer;
      case Fault::Kind::deepJson: {
        const auto levels = static_cast<std::size_t>(fault->length);
        answer.body = R"({"code":0,"message":"","data":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
        return answer;
      }
      case Fault::Kind::merchantMismatch:
        answer.body = fault->length > 0 ? answerOfLength(30018, fault->length)
                                        : Json{{"code", 30018}, {"message", "商户不匹配"}, {"data", nullptr}}.dump();
        return answer;
      case Fault::Kind::refusal:
        answer.body = Json{{"code", fault->status}, {"message", "请求被拒绝"}, {"data", nullptr}}.dump();
        return answer;
      case Fault::Kind::shortAnswer:
        answer.body = answerOfLength(0, fault->length);
        return answer;
      case Fault::Kind::slow:
        answer.delayMs = fault->delayMs;
        break;
      case Fault::Kind::endless:
      case Fault::Kind::hugeLength:
      case Fault::Kind::bigJson:
      case Fault::Kind::drip:
      case Fault::Kind::silent:
        answer.hostile = fault;
        return answer;
    }
  }
  auto inner = api_.handle(request);
  answer.status = inner.status;
  answer.body = std::move(inner.body);
  if (!inner.contentType.empty()) answer.contentType = std::move(inner.contentType);
  answer.delayMs += inner.delayMs;
  return answer;
}

}  // namespace zvk::standins
