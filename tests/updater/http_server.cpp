#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace lumo::updater::testing {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

HttpServer::HttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  release_answers();
  // Wakes the blocked accept.
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::answer(const std::string& path, HttpResponse response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::hold_answers() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void HttpServer::release_answers() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

bool HttpServer::send_all(int connection, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
    bytes_sent_ += n;
  }
  return true;
}

void HttpServer::send_endless(int connection, const std::string& body) {
  auto chunk = [](const std::string& bytes) {
    std::ostringstream size;
    size << std::hex << bytes.size();
    return size.str() + "\r\n" + bytes + "\r\n";
  };
  if (!body.empty() && !send_all(connection, chunk(body))) return;
  const std::string more = chunk(std::string(64 << 10, 'x'));
  for (size_t sent = body.size(); sent < kEndlessLimit; sent += more.size()) {
    if (!send_all(connection, more)) return;
  }
  send_all(connection, "0\r\n\r\n");
}

void HttpServer::serve() {
  for (;;) {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    handle(connection);
    ::close(connection);
  }
}

void HttpServer::handle(int connection) {
  std::string data;
  char buffer[4096];
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, n);
  }
  HttpRequest request;
  const std::string head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t first_space = request_line.find(' ');
  const size_t second_space = request_line.find(' ', first_space + 1);
  request.method = request_line.substr(0, first_space);
  request.path = request_line.substr(first_space + 1, second_space - first_space - 1);
  while (line_end != std::string::npos && line_end < head.size()) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value_start = line.find_first_not_of(' ', colon + 1);
    request.headers[lower(line.substr(0, colon))] =
        value_start == std::string::npos ? "" : line.substr(value_start);
  }
  if (request.headers.count("expect")) send_all(connection, "HTTP/1.1 100 Continue\r\n\r\n");
  const size_t body_length =
      request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
  request.body = data.substr(head_end + 4);
  while (request.body.size() < body_length) {
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.body.append(buffer, n);
  }

  HttpResponse response{404, "text/html", "<html><body>Not Found</body></html>"};
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    released_.wait(lock, [this] { return !held_; });
    if (auto it = responses_.find(request.path); it != responses_.end()) response = it->second;
  }
  const std::string length = response.endless ? "\r\nTransfer-Encoding: chunked"
                             : response.length_unknown
                                 ? ""
                                 : "\r\nContent-Length: " + std::to_string(response.body.size());
  const std::string answer_head = "HTTP/1.1 " + std::to_string(response.status) +
                                  " Answer\r\nContent-Type: " + response.content_type + length +
                                  "\r\nConnection: close\r\n\r\n";
  if (response.endless) {
    if (send_all(connection, answer_head)) send_endless(connection, response.body);
    return;
  }
  send_all(connection, answer_head + response.body);
}

}  // namespace lumo::updater::testing
