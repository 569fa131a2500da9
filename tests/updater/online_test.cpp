/*
 * Tests the online side of the updater against a loopback HTTP server. It covers the built-in
 * service settings, how the service base URL is taken from LUMO_SERVICE_URL, which package URLs
 * pass, and the two online actions "update" and "comlist". The UpdateCheck fixture points that
 * variable at the test server and turns proxies off. It swaps the service's public key for a test
 * Signer's, so every check runs through signature verification and payload and package validation,
 * and then into the process-wide pending-update slot. Each fixture clears that slot first because
 * it is shared by all tests. CommercialList reuses the fixture for the plain GET of the list.
 */
#include "updater/online.h"

#include <gtest/gtest.h>

#include "http_server.h"
#include "main/scoped_env.h"
#include "shared/base64.h"
#include "signer.h"

namespace lumo::updater {
namespace {

using testing::HttpResponse;
using testing_support::ScopedEnv;

// Each case sets this variable through its own ScopedEnv, declared inside the loop body, so one
// case's value is not seen by the next.
constexpr const char* kEnv = "LUMO_SERVICE_URL";

// Returns the optional by value while the lock from lock_pending_update is held, so tests compare
// a copy and do not keep the lock across later checks.
std::optional<PendingUpdate> pending_now() {
  auto pending = lock_pending_update();
  return pending.slot;
}

// Only the form is checked. The base URL must have no trailing slash so paths like "/v1/update"
// can be appended. The download prefix must end in one so payload URLs can be matched by prefix.
// The key must decode from Base64 to a P-256 point.
TEST(BuiltinServiceSettings, AreUsableAddressesAndAPointOnTheCurve) {
  const ServiceSettings& builtin = builtin_service_settings();
  EXPECT_TRUE(builtin.base_url.starts_with("https://")) << builtin.base_url;
  EXPECT_FALSE(builtin.base_url.ends_with("/")) << builtin.base_url;
  EXPECT_TRUE(builtin.download_prefix.starts_with("https://")) << builtin.download_prefix;
  EXPECT_TRUE(builtin.download_prefix.ends_with("/")) << builtin.download_prefix;
  auto key = decode_base64(builtin.public_key);
  ASSERT_TRUE(key) << builtin.public_key;
  EXPECT_TRUE(testing::is_p256_point(*key));
}

TEST(ServiceBaseUrl, TakesTheEnvironmentOnlyWhenItStartsWithHttp) {
  const std::string builtin = builtin_service_settings().base_url;
  const struct {
    std::optional<std::string> env;
    std::string expected;
  } cases[] = {
      {std::nullopt, builtin},
      {"http://127.0.0.1:8080///", "http://127.0.0.1:8080"},
      {"https://svc.example/api/", "https://svc.example/api"},
      {"http://x", "http://x"},
      {"HTTP://upper.example", builtin},
      {"ftp://files.example", builtin},
      {"", builtin},
      {"http://bad\xff.example", builtin},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set(kEnv, c.env);
    EXPECT_EQ(service_base_url(), c.expected) << c.env.value_or("(unset)");
  }
  ScopedEnv env;
  env.set(kEnv, std::nullopt);
  EXPECT_EQ(service_base_url({"https://built.in//", "", ""}), "https://built.in");
}

// Without the variable only https package URLs pass. Any value set, even "not-a-url", also admits
// plain http, except one holding byte 0xFF. The scheme match is case-sensitive, and null or
// numeric URLs are refused.
TEST(PackageUrlAllowed, AcceptsPlainHttpOnlyWhileAServiceIsConfigured) {
  const struct {
    std::optional<std::string> env;
    Json url;
    bool allowed;
  } cases[] = {
      {std::nullopt, "https://dl.example/p.zip", true},
      {std::nullopt, "http://dl.example/p.zip", false},
      {"not-a-url", "http://dl.example/p.zip", true},
      {"http://127.0.0.1:1", "http://dl.example/p.zip", true},
      {"http://bad\xff", "http://dl.example/p.zip", false},
      {"http://127.0.0.1:1", "HTTPS://dl.example/p.zip", false},
      {"http://127.0.0.1:1", "ftp://dl.example/p.zip", false},
      {"http://127.0.0.1:1", "file:///etc/passwd", false},
      {"http://127.0.0.1:1", nullptr, false},
      {"http://127.0.0.1:1", 42, false},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set(kEnv, c.env);
    EXPECT_EQ(package_url_allowed(c.url), c.allowed)
        << c.env.value_or("(unset)") << " " << c.url.dump();
  }
}

// Matching is exact and type-strict. "Update", "COMLIST", a missing or numeric action, and
// requests that are not objects all get the same refusal.
TEST(RunOnlineAction, RefusesEveryOtherAction) {
  for (const Json& a : {Json{{"action", "Update"}}, Json{{"action", "COMLIST"}}, Json::object(),
                        Json{{"action", 1}}, Json("update"), Json::array({"update"}), Json()}) {
    auto reply = run_online_action(a);
    ASSERT_FALSE(reply.ok()) << a.dump();
    EXPECT_EQ(reply.error(), "不支持的联网操作。");
  }
}

class UpdateCheck : public ::testing::Test {
 protected:
  // The unreachable base_url shows that requests reach the server only through the environment
  // override. The built-in download prefix stays, so payload URLs are judged against the real one.
  void SetUp() override {
    lock_pending_update().slot.reset();
    service_.base_url = "https://unused.invalid";
    service_.download_prefix = builtin_service_settings().download_prefix;
    service_.public_key = signer_.public_key();
    // Trailing slashes must not reach the request path.
    env_.set(kEnv, server_.base_url() + "///");
    env_.set("no_proxy", "*");
    env_.set("NO_PROXY", "*");
  }

  // A payload in which every field passes: sha256 has 64 characters, size is 1234, parts is 1, and
  // url starts with the download prefix.
  Json good_payload() const {
    return {{"type", "update"},
            {"product", "lumo-app"},
            {"platform", "linux"},
            {"version", "0.2.0"},
            {"url", service_.download_prefix + "lumo-0.2.0"},
            {"notes", "修复若干问题"},
            {"package",
             {{"url", "https://dl.example/lumo-0.2.0.zip"},
              {"sha256", std::string(64, 'a')},
              {"size", 1234},
              {"parts", 1}}}};
  }

  void serve_reply(const Json& reply) {
    server_.answer("/v1/update", {200, "application/json", reply.dump()});
  }
  // Wraps the signed payload the way the service replies: {"ok": true, "update": {payload,
  // signature}}.
  void serve_signed(const Json& payload) {
    serve_reply({{"ok", true}, {"update", signer_.signed_update(payload)}});
  }
  // A failed Result is reported by the EXPECT and turns into null JSON, so later lookups in the
  // test still run.
  Json check() {
    auto reply = run_online_action({{"action", "update"}}, service_);
    EXPECT_TRUE(reply.ok());
    return reply.ok() ? *reply : Json();
  }

  testing::HttpServer server_;
  testing::Signer signer_;
  ServiceSettings service_;
  ScopedEnv env_;
};

// Keys come out sorted and without spaces, so "platform" precedes "product".
TEST_F(UpdateCheck, PostsThePlatformAndProductAsCompactSortedJson) {
  serve_signed(good_payload());
  check();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/update");
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  EXPECT_EQ(requests[0].body, R"({"platform":"linux","product":"lumo-app"})");
}

// An object body is merged in, and the caller's own "platform" wins over the default. Non-object
// bodies (an array, null) are dropped, sending only the defaults. The reply comes back whole,
// "extra" included.
TEST_F(UpdateCheck, PostToServiceMergesTheBodyAndReturnsTheWholeReply) {
  const Json reply = {{"ok", true}, {"extra", {{"a", 1}}}};
  server_.answer("/v1/other", {200, "application/json", reply.dump()});
  const struct {
    Json body;
    std::string sent;
  } cases[] = {
      {{{"platform", "other"}, {"extra", 1}},
       R"({"extra":1,"platform":"other","product":"lumo-app"})"},
      {Json::array({1}), R"({"platform":"linux","product":"lumo-app"})"},
      {nullptr, R"({"platform":"linux","product":"lumo-app"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post_to_service("/v1/other", c.body, service_), reply) << c.body.dump();
    EXPECT_EQ(server_.requests().back().body, c.sent) << c.body.dump();
  }
}

// The reply shows only version, notes, url and "auto"; the package goes to the pending slot and
// not to the caller. A second check gives the same answer.
TEST_F(UpdateCheck, UsablePackageGivesAutoAndBecomesThePendingUpdate) {
  const Json payload = good_payload();
  serve_signed(payload);
  EXPECT_EQ(check(), Json::parse(R"({"update": {"auto": true, "notes": "修复若干问题",
              "url": ")" + service_.download_prefix +
                                 R"(lumo-0.2.0", "version": "0.2.0"}})"));
  auto pending = pending_now();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->package, payload["package"]);
  EXPECT_EQ(pending->version, "0.2.0");
  EXPECT_EQ(check().dump(), R"({"update":{"auto":true,"notes":"修复若干问题","url":")" +
                                service_.download_prefix + R"(lumo-0.2.0","version":"0.2.0"}})");
}

TEST_F(UpdateCheck, LaterUsableCheckReplacesThePendingUpdate) {
  Json first = good_payload();
  serve_signed(first);
  check();
  Json second = good_payload();
  second["version"] = "0.3.0";
  second["package"]["url"] = "https://dl.example/lumo-0.3.0.zip";
  serve_signed(second);
  check();
  auto pending = pending_now();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->version, "0.3.0");
  EXPECT_EQ(pending->package["url"], "https://dl.example/lumo-0.3.0.zip");
}

// Each of these replies yields {"offline": true, "update": null}: ok false, ok missing, ok as the
// string "true", an array, HTTP 500, an empty body, or no curl on PATH.
TEST_F(UpdateCheck, FailedRequestsAnswerOffline) {
  const Json offline = {{"offline", true}, {"update", nullptr}};
  const HttpResponse replies[] = {
      {200, "application/json", R"({"ok": false, "update": null})"},
      {200, "application/json", R"({"update": null})"},
      {200, "application/json", R"({"ok": "true"})"},
      {200, "application/json", R"([{"ok": true}])"},
      {500, "text/html", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
      {200, "application/json", ""},
  };
  for (const auto& reply : replies) {
    server_.answer("/v1/update", reply);
    EXPECT_EQ(check(), offline) << reply.body;
  }
  ScopedEnv no_curl;
  no_curl.set("PATH", "/nonexistent");
  EXPECT_EQ(check(), offline);
}

TEST_F(UpdateCheck, MissingOrUnverifiedUpdateAnswersNull) {
  const Json no_update = {{"update", nullptr}};
  const std::string text = good_payload().dump();
  const std::string signature = signer_.sign(text);
  // A signature is r followed by s, 32 bytes each. Setting either to 0 or to the curve order n
  // keeps the length but puts it outside 1..n-1, which must be refused.
  const std::string order = testing::p256_order();
  const std::string zero(32, '\0');
  testing::Signer stranger;
  const struct {
    const char* name;
    Json update;
  } cases[] = {
      {"absent", Json()},
      {"null", nullptr},
      {"signed by another key", stranger.signed_update(good_payload())},
      {"payload changed after signing",
       {{"payload", encode_base64(text + " ")}, {"signature", encode_base64(signature)}}},
      {"63-byte signature",
       {{"payload", encode_base64(text)}, {"signature", encode_base64(signature.substr(1))}}},
      {"r is 0",
       {{"payload", encode_base64(text)},
        {"signature", encode_base64(zero + signature.substr(32))}}},
      {"r is n",
       {{"payload", encode_base64(text)},
        {"signature", encode_base64(order + signature.substr(32))}}},
      {"s is 0",
       {{"payload", encode_base64(text)},
        {"signature", encode_base64(signature.substr(0, 32) + zero)}}},
      {"s is n",
       {{"payload", encode_base64(text)},
        {"signature", encode_base64(signature.substr(0, 32) + order)}}},
  };
  for (const auto& c : cases) {
    Json reply = {{"ok", true}};
    // Json() is null too, so only the "null" case writes an explicit null; "absent" leaves the
    // member out of the reply.
    if (!c.update.is_null() || std::string(c.name) == "null") reply["update"] = c.update;
    serve_reply(reply);
    EXPECT_EQ(check(), no_update) << c.name;
  }
  // None of the refused updates may leave a pending update behind.
  EXPECT_FALSE(pending_now());
}

// A null value below means the member is erased. One failing field refuses the whole update,
// including a URL that is the prefix minus its slash, another host, or an array.
TEST_F(UpdateCheck, PayloadChecksRejectTheWholeUpdate) {
  const std::string prefix = service_.download_prefix;
  const struct {
    const char* member;
    Json value;
  } cases[] = {
      {"type", "Update"},
      {"type", nullptr},
      {"product", "lumo"},
      {"platform", "windows"},
      {"platform", "Linux"},
      {"version", 2},
      {"version", nullptr},
      {"url", prefix.substr(0, prefix.size() - 1)},
      {"url", "https://elsewhere.example/lumo-0.2.0"},
      {"url", Json::array({prefix})},
  };
  for (const auto& c : cases) {
    Json payload = good_payload();
    if (c.value.is_null()) {
      payload.erase(c.member);
    } else {
      payload[c.member] = c.value;
    }
    serve_signed(payload);
    EXPECT_EQ(check(), Json({{"update", nullptr}})) << c.member << " = " << c.value.dump();
  }
  EXPECT_FALSE(pending_now());
}

// A URL equal to the bare prefix passes. Notes that are missing, a number or an array come back as
// "".
TEST_F(UpdateCheck, PrefixAloneIsAnAcceptableUrlAndNotesDefaultToEmpty) {
  for (const Json& notes : {Json(), Json(7), Json::array()}) {
    Json payload = good_payload();
    payload["url"] = service_.download_prefix;
    if (notes.is_null()) {
      payload.erase("notes");
    } else {
      payload["notes"] = notes;
    }
    serve_signed(payload);
    Json reply = check();
    EXPECT_EQ(reply["update"]["url"], service_.download_prefix);
    EXPECT_EQ(reply["update"]["notes"], "") << notes.dump();
  }
}

// A refused package still offers the update, but without "auto", and keeps the earlier pending
// update; an accepted one replaces it. Per the table, parts refuses 0 and 2 yet lets -1, 1.0, "2"
// and absence through. A 64-character sha256 of non-hex letters passes. The http URL passes
// because the fixture sets the override.
TEST_F(UpdateCheck, PackageChecksDecideAutoAndThePendingUpdate) {
  const struct {
    const char* member;
    Json value;  // null: the member is removed
    bool usable;
  } cases[] = {
      {"sha256", std::string(63, 'a'), false},
      {"sha256", std::string(65, 'a'), false},
      {"sha256", nullptr, false},
      {"size", 0, false},
      {"size", 1.5, false},
      {"size", -5, false},
      {"size", "1234", false},
      {"parts", 2, false},
      {"parts", 0, false},
      {"url", "ftp://dl.example/p.zip", false},
      {"url", nullptr, false},
      {"parts", -1, true},
      {"parts", 1.0, true},
      {"parts", "2", true},
      {"parts", nullptr, true},
      {"sha256", std::string(64, 'Z'), true},
      {"url", "http://127.0.0.1/p.zip", true},
  };
  for (const auto& c : cases) {
    // Seeds a marker, so the test can tell whether the check replaced the pending update or kept
    // it.
    lock_pending_update().slot = PendingUpdate{"earlier", "0.1.0"};
    Json payload = good_payload();
    if (c.value.is_null()) {
      payload["package"].erase(c.member);
    } else {
      payload["package"][c.member] = c.value;
    }
    serve_signed(payload);
    Json update = check()["update"];
    const std::string label = std::string(c.member) + " = " + c.value.dump();
    ASSERT_TRUE(update.is_object()) << label;
    EXPECT_EQ(update.contains("auto"), c.usable) << label;
    auto pending = pending_now();
    ASSERT_TRUE(pending) << label;
    EXPECT_EQ(pending->version, c.usable ? "0.2.0" : "0.1.0") << label;
    EXPECT_EQ(pending->package, c.usable ? payload["package"] : Json("earlier")) << label;
  }
}

// A package that is missing, a string or an array is not usable, yet version and notes are still
// offered, without "auto" and without a pending update.
TEST_F(UpdateCheck, MissingOrMalformedPackageStillOffersTheUpdate) {
  for (const Json& package : {Json(), Json("https://dl.example/p.zip"), Json::array()}) {
    Json payload = good_payload();
    if (package.is_null()) {
      payload.erase("package");
    } else {
      payload["package"] = package;
    }
    serve_signed(payload);
    Json update = check()["update"];
    EXPECT_EQ(update["version"], "0.2.0") << package.dump();
    EXPECT_FALSE(update.contains("auto")) << package.dump();
  }
  EXPECT_FALSE(pending_now());
}

// A correctly signed object payload comes back unchanged. Each case below breaks one condition and
// must give an empty result.
TEST(VerifySignedReply, ReturnsThePayloadOnlyWhenEverythingChecksOut) {
  testing::Signer signer;
  const std::string key = signer.public_key();
  const Json payload = {{"type", "update"}, {"extra", {1, 2}}};
  EXPECT_EQ(verify_signed_reply(signer.signed_update(payload), key), payload);

  const std::string array_text = "[1,2]";
  const std::string not_json = "{\"a\":";
  std::string key_off_curve = key;
  // Changes one character inside the key and keeps its length and Base64 form, so it still
  // decodes.
  key_off_curve[40] = key_off_curve[40] == 'A' ? 'B' : 'A';
  const struct {
    const char* name;
    Json update;
    std::string key;
  } cases[] = {
      {"payload is a JSON array",
       {{"payload", encode_base64(array_text)},
        {"signature", encode_base64(signer.sign(array_text))}},
       key},
      {"payload is not JSON",
       {{"payload", encode_base64(not_json)}, {"signature", encode_base64(signer.sign(not_json))}},
       key},
      {"payload not Base64",
       {{"payload", "e30"}, {"signature", encode_base64(signer.sign("{}"))}},
       key},
      {"signature with whitespace",
       {{"payload", encode_base64("{}")}, {"signature", " " + encode_base64(signer.sign("{}"))}},
       key},
      {"signature is a number", {{"payload", encode_base64("{}")}, {"signature", 5}}, key},
      {"not an object", Json::array({encode_base64("{}")}), key},
      {"key off the curve", signer.signed_update(payload), key_off_curve},
      {"key cut short", signer.signed_update(payload), key.substr(0, 84)},
      {"key is not Base64", signer.signed_update(payload), "not a key"},
  };
  for (const auto& c : cases) EXPECT_FALSE(verify_signed_reply(c.update, c.key)) << c.name;
}

class CommercialList : public UpdateCheck {
 protected:
  // The same fixture and server, but the "comlist" action, which fetches with GET.
  Json fetch() {
    auto reply = run_online_action({{"action", "comlist"}}, service_);
    EXPECT_TRUE(reply.ok());
    return reply.ok() ? *reply : Json();
  }
};

// The body comes back as a string under "text", unparsed, byte for byte.
TEST_F(CommercialList, ReturnsTheTextExactlyAsSent) {
  const std::string list = R"({"v":1,"fonts":["思源黑体","Example Sans"]})";
  server_.answer("/lumo/commercial.json", {200, "application/json", list});
  EXPECT_EQ(fetch(), Json({{"text", list}}));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].method, "GET");
  EXPECT_EQ(server_.requests()[0].path, "/lumo/commercial.json");
}

// The limit is inclusive: exactly 4,000,000 bytes pass and one more gives null. Bytes that are not
// valid UTF-8 and HTTP 500 give null too; an empty body is kept as "".
TEST_F(CommercialList, SizeAndEncodingRules) {
  // 4,000,000 bytes that end in a three-byte character, so a cut would break the UTF-8.
  std::string exactly_limit = std::string(4'000'000 - 3, 'a') + "体";
  const struct {
    const char* name;
    HttpResponse response;
    Json text;
  } cases[] = {
      {"exactly 4,000,000 bytes", {200, "text/plain", exactly_limit}, exactly_limit},
      {"4,000,001 bytes", {200, "text/plain", exactly_limit + "a"}, nullptr},
      {"empty", {200, "text/plain", ""}, ""},
      {"not UTF-8", {200, "text/plain", "{\"v\":1,\"fonts\":[\"\xb0\xa1\"]}"}, nullptr},
      {"server error", {500, "text/html", "<html>oops</html>"}, nullptr},
  };
  for (const auto& c : cases) {
    server_.answer("/lumo/commercial.json", c.response);
    EXPECT_EQ(fetch()["text"], c.text) << c.name;
  }
}

// Unlike the update check, which answers offline, a missing curl here gives {"text": null}.
TEST_F(CommercialList, NoCurlGivesNull) {
  server_.answer("/lumo/commercial.json", {200, "text/plain", "[]"});
  ScopedEnv no_curl;
  no_curl.set("PATH", "/nonexistent");
  EXPECT_EQ(fetch(), Json({{"text", nullptr}}));
}

}  // namespace
}  // namespace lumo::updater
