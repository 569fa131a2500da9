#include "updater/online.h"

#include <cstdlib>

#include "shared/base64.h"
#include "shared/utf8.h"
#include "updater/child_process.h"
#include "updater/crypto.h"

namespace lumo::updater {
namespace {

constexpr const char* kPlatform = "linux";
constexpr const char* kProduct = "lumo-app";
// The commercial-use list is refused whole beyond this size; the signed update reply
// is far smaller, and the same bound keeps a runaway service from filling memory.
constexpr size_t kMaxOutputBytes = 4'000'000;

std::optional<std::string> service_url_override() {
  const char* value = std::getenv("LUMO_SERVICE_URL");
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

const Json& member(const Json& object, const char* name) {
  static const Json null;
  if (!object.is_object()) return null;
  auto it = object.find(name);
  return it == object.end() ? null : *it;
}

bool is_text(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

bool is_positive_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>() > 0;
  return value.is_number_integer() && value.get<int64_t>() > 0;
}

bool is_non_negative_integer(const Json& value) {
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

// A package that the program can install by itself.
bool package_usable(const Json& package) {
  if (!package_url_allowed(member(package, "url"))) return false;
  const Json& sha256 = member(package, "sha256");
  if (!sha256.is_string() || sha256.get_ref<const std::string&>().size() != 64) return false;
  if (!is_positive_integer(member(package, "size"))) return false;
  const Json& parts = member(package, "parts");
  return !is_non_negative_integer(parts) || parts == 1;
}

Json check_for_update(const ServiceSettings& service) {
  auto reply = post_to_service("/v1/update", Json::object(), service);
  if (!reply) return {{"offline", true}, {"update", nullptr}};
  const Json no_update = {{"update", nullptr}};
  auto payload = verify_signed_reply(member(*reply, "update"), service.public_key);
  if (!payload) return no_update;

  const Json& url = member(*payload, "url");
  if (!is_text(member(*payload, "type"), "update") ||
      !is_text(member(*payload, "product"), kProduct) ||
      !is_text(member(*payload, "platform"), kPlatform) ||
      !member(*payload, "version").is_string() || !url.is_string() ||
      !url.get_ref<const std::string&>().starts_with(service.download_prefix)) {
    return no_update;
  }
  const Json& notes = member(*payload, "notes");
  Json info = {{"version", member(*payload, "version")},
               {"notes", notes.is_string() ? notes : Json("")},
               {"url", url}};
  const Json& package = member(*payload, "package");
  if (package_usable(package)) {
    info["auto"] = true;
    set_pending_update(package, info["version"].get<std::string>());
  }
  return {{"update", std::move(info)}};
}

Json fetch_commercial_list(const ServiceSettings& service) {
  const std::string url = service_base_url(service) + "/lumo/commercial.json";
  auto run = run_captured({"curl", "-sfL", "--max-time", "15", url}, {}, kMaxOutputBytes);
  if (!run || run->exit_code != 0 || run->out.size() > kMaxOutputBytes ||
      !is_valid_utf8(run->out)) {
    return {{"text", nullptr}};
  }
  return {{"text", std::move(run->out)}};
}

}  // namespace

LockedPendingUpdate lock_pending_update() {
  static std::mutex mutex;
  static std::optional<PendingUpdate> slot;
  return {std::unique_lock(mutex), slot};
}

void set_pending_update(Json package, std::string version) {
  PendingUpdate update{std::move(package), std::move(version)};
  auto pending = lock_pending_update();
  pending.slot = std::move(update);
}

NativeReply run_online_action(const Json& a, const ServiceSettings& service) {
  const Json& action = member(a, "action");
  if (is_text(action, "update")) return check_for_update(service);
  if (is_text(action, "comlist")) return fetch_commercial_list(service);
  return Error{"不支持的联网操作。"};
}

std::string service_base_url(const ServiceSettings& service) {
  auto value = service_url_override();
  std::string url = value && value->starts_with("http") ? *value : service.base_url;
  while (url.ends_with('/')) url.pop_back();
  return url;
}

std::optional<Json> post_to_service(std::string_view path, const Json& body,
                                    const ServiceSettings& service) {
  Json request = {{"platform", kPlatform}, {"product", kProduct}};
  if (body.is_object()) request.update(body);
  const std::string url = service_base_url(service) + std::string(path);
  auto run = run_captured({"curl", "-sS", "--max-time", "15", "-X", "POST", "-H",
                           "Content-Type: application/json", "--data-binary", "@-", url},
                          request.dump(), kMaxOutputBytes);
  if (!run || run->out.size() > kMaxOutputBytes) return std::nullopt;
  Json reply = Json::parse(run->out, nullptr, false);
  if (!reply.is_object() || member(reply, "ok") != true) return std::nullopt;
  return reply;
}

std::optional<Json> verify_signed_reply(const Json& signed_update,
                                        std::string_view public_key_base64) {
  const Json& payload_text = member(signed_update, "payload");
  const Json& signature_text = member(signed_update, "signature");
  if (!payload_text.is_string() || !signature_text.is_string()) return std::nullopt;
  auto payload = decode_base64(payload_text.get_ref<const std::string&>());
  auto signature = decode_base64(signature_text.get_ref<const std::string&>());
  auto key = decode_base64(public_key_base64);
  if (!payload || !signature || signature->size() != 64 || !key ||
      !verify_p256_sha256(*key, *payload, *signature)) {
    return std::nullopt;
  }
  Json value = Json::parse(*payload, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

bool package_url_allowed(const Json& url) {
  if (!url.is_string()) return false;
  const auto& text = url.get_ref<const std::string&>();
  if (text.starts_with("https://")) return true;
  // Plain http only while a local test service is configured.
  return text.starts_with("http://") && service_url_override().has_value();
}

}  // namespace lumo::updater
