#include "psox/exit/outbound_probe.h"

#include "psox/exit/controller_client.h"

namespace zvk::psox {

Task<std::optional<bool>> OutboundProbe::check(int controllerPort, std::string outboundTag, std::string url,
                                               std::optional<std::string> secret, int graceMs, int timeoutMs) {
  if (controllerPort < 1 || controllerPort > 65535 || outboundTag.empty()) co_return std::nullopt;
  ControllerCall call;
  call.port = controllerPort;
  call.target = ControllerClient::delayTarget(
      outboundTag, "url=" + ControllerClient::encode(url) + "&timeout=" + std::to_string(timeoutMs));
  call.secret = std::move(secret);
  call.connectTimeout = std::chrono::milliseconds(timeoutMs);
  call.totalTimeout = std::chrono::milliseconds(graceMs + timeoutMs);
  call.maxBody = 4096;
  const auto response = co_await ControllerClient::call(std::move(call));
  if (!response) co_return std::nullopt;
  if (response->status == 503 || response->status == 504) co_return false;
  if (response->status != 200 || !response->body.is_object()) co_return std::nullopt;
  const auto delay = response->body.find("delay");
  if (delay == response->body.end() || !delay->is_number()) co_return std::nullopt;
  const double value = delay->get<double>();
  if (value > 0 && value <= timeoutMs) co_return true;
  co_return std::nullopt;
}

Task<std::optional<bool>> OutboundProbe::responsive(int controllerPort, std::optional<std::string> secret) {
  if (controllerPort < 1 || controllerPort > 65535) co_return std::nullopt;
  ControllerCall call;
  call.port = controllerPort;
  call.target = "/";
  call.secret = std::move(secret);
  call.connectTimeout = std::chrono::milliseconds(2000);
  call.totalTimeout = std::chrono::milliseconds(2000);
  call.headersOnly = true;
  co_return (co_await ControllerClient::call(std::move(call))).has_value();
}

}  // namespace zvk::psox
