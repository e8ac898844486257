// The probe's answers over a real listener: the exit IP is the caller's own
// address, which a client bound to another loopback address changes.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "service/service.h"

namespace zvk::standins {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct Fetched {
  int status = 0;
  std::string contentType;
  std::string body;
};

// One GET to the plain listener from the given source address.
Fetched get(const StandinService& service, const std::string& path, const std::string& from = "127.0.0.1") {
  asio::io_context io;
  tcp::socket socket(io);
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
  const auto root = service.plainRoot();
  const auto port = static_cast<std::uint16_t>(std::stoi(root.substr(root.rfind(':') + 1)));
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request{http::verb::get, path, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::user_agent, "zevkaro-probe/1.0");
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return {static_cast<int>(response.result_int()), std::string(response[http::field::content_type]), response.body()};
}

TEST(ProbePaths, ExitIpTraceAndGeolocationAnswerForTheCaller) {
  StandinService service;
  service.start();
  struct Case {
    const char* path;
    const char* from;
    const char* contentType;
    std::string body;
  };
  const Case cases[] = {
      {"/ip", "127.0.0.1", "text/plain; charset=utf-8", "127.0.0.1\n"},
      {"/ip", "127.0.0.2", "text/plain; charset=utf-8", "127.0.0.2\n"},
      {"/portal/tools/queryipjson", "127.0.0.3", "application/json; charset=utf-8", R"({"ip":"127.0.0.3","location":"日本 东京"})"},
      {"/portal/tools/queryipjson", "127.0.0.9", "application/json; charset=utf-8", R"({"ip":"127.0.0.9","location":""})"},
      {"/127.0.0.2/json/", "127.0.0.1", "application/json; charset=utf-8",
       R"({"ip":"127.0.0.2","country_name":"Hong Kong","city":"Hong Kong"})"},
      {"/127.0.0.4/json/", "127.0.0.1", "application/json; charset=utf-8", R"({"ip":"127.0.0.4","country_name":"Singapore"})"},
      {"/10.0.0.1/json/", "127.0.0.1", "application/json; charset=utf-8", R"({"ip":"10.0.0.1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + c.from);
    const auto answer = get(service, c.path, c.from);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, c.contentType);
    EXPECT_EQ(answer.body, c.body);
  }
  const auto trace = get(service, "/cdn-cgi/trace", "127.0.0.5");
  EXPECT_NE(trace.body.find("\nip=127.0.0.5\n"), std::string::npos) << trace.body;
  EXPECT_EQ(get(service, "/generate_204").status, 204);
  EXPECT_EQ(get(service, "/a/b/json/").status, 404) << "one address segment only";
}

}  // namespace
}  // namespace zvk::standins
