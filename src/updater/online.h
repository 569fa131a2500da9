#pragma once
// The method `online` of `native`: the update check against the maker's service and
// the commercial-use list, both fetched through curl.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "main/native_reply.h"
#include "shared/json.h"

namespace lumo::updater {

// The maker's service. Tests pass their own.
struct ServiceSettings {
  std::string base_url;         // no trailing "/"
  std::string download_prefix;  // every offered `url` must begin with it
  std::string public_key;       // Base64 of the uncompressed P-256 point
};
// The settings built into this executable: each executable that holds the updater links
// one settings object of CMake's lumo_service_settings().
const ServiceSettings& builtin_service_settings();

// The update that `install_update` installs: the last usable package offered.
struct PendingUpdate {
  Json package;
  std::string version;
};
struct LockedPendingUpdate {
  std::unique_lock<std::mutex> lock;
  std::optional<PendingUpdate>& slot;
};
LockedPendingUpdate lock_pending_update();
void set_pending_update(Json package, std::string version);

// The action named by `a.action`: "update" answers an UpdateReply, "comlist" a
// ComListReply; neither fails. Any other `a` fails with an error text. Blocks for up
// to about 15 seconds: run it on the blocking pool.
NativeReply run_online_action(const Json& a,
                              const ServiceSettings& service = builtin_service_settings());

// The base address in force now: LUMO_SERVICE_URL when it is valid UTF-8 starting with
// "http", else the built-in one; trailing "/" removed.
std::string service_base_url(const ServiceSettings& service = builtin_service_settings());

// POSTs the body (merged over {platform, product}) to base + path; the reply object
// when its `ok` is true, else nothing.
std::optional<Json> post_to_service(std::string_view path, const Json& body,
                                    const ServiceSettings& service = builtin_service_settings());

// The UpdatePayload inside a SignedUpdate whose signature verifies under the key.
std::optional<Json> verify_signed_reply(const Json& signed_update,
                                        std::string_view public_key_base64);

// Whether a package may be downloaded from `url` (null when the package has none).
bool package_url_allowed(const Json& url);

}  // namespace lumo::updater
