// Under wine the server is run by the Debian helper zvk-standin-trojan-host:
// this side listens on loopback, starts the helper (wine forks and execs an
// ELF given to CreateProcessW) with the port, and gives its orders over the
// connection the helper makes back.
#include "trojan/platform/trojan_server.h"

#include <winsock2.h>
#include <windows.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <istream>
#include <stdexcept>

#include "core/process/win32/tool_process.h"
#include "core/win32/unique_handle.h"
#include "core/win32/wide_text.h"

namespace zvk::standins {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using core::win32::fromUtf8;
using core::win32::quoteArgument;

// The helper, a program of the Debian build (ZVK_TROJAN_HOST, a Unix path).
std::wstring hostProgram() {
  const std::filesystem::path program = std::filesystem::path(L"Z:") / fromUtf8(ZVK_TROJAN_HOST);
  if (!std::filesystem::exists(program))
    throw std::runtime_error(std::string("the trojan host is not built: ") + ZVK_TROJAN_HOST +
                             " (cmake --build --preset dev --target zvk-standin-trojan-host)");
  return program.wstring();
}

}  // namespace

struct TrojanServer::Impl {
  asio::io_context io;
  tcp::socket host{io};
  asio::streambuf in;
  std::int64_t pid = -1;

  // One order, one answer line; empty when the helper is gone.
  std::string ask(const std::string& order) {
    boost::system::error_code ec;
    if (!order.empty()) asio::write(host, asio::buffer(order + "\n"), ec);
    if (ec || asio::read_until(host, in, '\n', ec) == 0 || ec) return {};
    std::istream lines(&in);
    std::string answer;
    std::getline(lines, answer);
    return answer;
  }
};

TrojanServer::TrojanServer(const std::filesystem::path& config, const std::filesystem::path& log,
                           const std::filesystem::path& output)
    : impl_(std::make_unique<Impl>()) {
  const std::wstring program = hostProgram();
  tcp::acceptor acceptor(impl_->io, {asio::ip::address_v4::loopback(), 0});
  std::wstring line = quoteArgument(fromUtf8(ZVK_TROJAN_HOST)) + L" " + std::to_wstring(acceptor.local_endpoint().port());
  for (const auto& path : {config, log, output}) line += L" " + quoteArgument(fromUtf8(serverPath(path)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &info)) {
    throw std::runtime_error("cannot start the trojan host: error " + std::to_string(GetLastError()));
  }
  // Wine gives no handle for a Unix program; Windows would.
  core::win32::UniqueHandle process(info.hProcess), thread(info.hThread);

  boost::system::error_code accepted = asio::error::timed_out;
  acceptor.async_accept(impl_->host, [&](const boost::system::error_code& ec) { accepted = ec; });
  impl_->io.run_for(std::chrono::seconds(20));
  if (accepted) throw std::runtime_error("the trojan host did not call back: " + accepted.message());
  const std::string answer = impl_->ask("");
  if (answer.rfind("started ", 0) != 0) throw std::runtime_error("trojan did not start: " + answer);
  impl_->pid = std::stoll(answer.substr(8));
}

TrojanServer::~TrojanServer() {
  if (impl_->host.is_open()) impl_->ask("stop");
}

std::int64_t TrojanServer::pid() const { return impl_->pid; }

bool TrojanServer::ended() { return impl_->ask("ended") != "no"; }

void TrojanServer::pause() { impl_->ask("pause"); }

void TrojanServer::resume() { impl_->ask("resume"); }

std::string serverPath(const std::filesystem::path& path) {
  // Wine's own call for the Unix name of a Windows path; absent on Windows.
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) throw std::runtime_error("the trojan server runs only under wine");
  char* name = unixName(std::filesystem::absolute(path).wstring().c_str());
  if (!name) throw std::runtime_error("no Unix name for " + core::win32::toUtf8(path.wstring()));
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

}  // namespace zvk::standins
