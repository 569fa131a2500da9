#pragma once
// A tiny HTTP/1.1 server on loopback for the updater's tests: fixed answers per path,
// and a record of every request it saw.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo::updater::testing {

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // Without a Content-Length: the body ends where the connection does.
  bool length_unknown = false;
  // Sent in chunks (no Content-Length) and followed by more chunks, up to kEndlessLimit in
  // all or until the client goes: a reply that does not end.
  bool endless = false;
};

inline constexpr size_t kEndlessLimit = 256u << 20;

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Unknown paths answer 404.
  void answer(const std::string& path, HttpResponse response);
  std::vector<HttpRequest> requests() const;
  // The bytes of all answers that the clients took, heads included.
  size_t bytes_sent() const { return bytes_sent_; }
  // While held, requests are recorded but answered only once released.
  void hold_answers();
  void release_answers();

 private:
  void serve();
  void handle(int connection);
  bool send_all(int connection, const std::string& data);
  void send_endless(int connection, const std::string& body);

  std::atomic<size_t> bytes_sent_{0};
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::map<std::string, HttpResponse> responses_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace lumo::updater::testing
