#include "platform/embedded_files.h"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace lumo::platform {

namespace {

Result<std::string> brotli_decode(std::span<const unsigned char> in) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return Error{"brotli: out of memory"};
  std::string out;
  std::array<uint8_t, 16384> chunk;
  size_t avail_in = in.size();
  const uint8_t* next_in = in.data();
  for (;;) {
    size_t avail_out = chunk.size();
    uint8_t* next_out = chunk.data();
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return Error{"brotli: trailing bytes after the stream"};
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Error{"brotli: truncated stream"};
    return Error{std::string("brotli: ") +
                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
  }
}

}  // namespace

std::string content_type_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".ttc", "font/collection"},
      {".otc", "font/collection"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  };
  size_t dot = name.rfind('.');
  size_t slash = name.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext;
    for (char c : name.substr(dot)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (const auto& [e, type] : kTypes) {
      if (e == ext) return std::string(type);
    }
  }
  return "application/octet-stream";
}

Result<ServedFile> serve_embedded(std::span<const EmbeddedFile> table, std::string_view path) {
  for (const EmbeddedFile& file : table) {
    if (file.path != path) continue;
    Result<std::string> bytes = brotli_decode(file.brotli);
    if (!bytes) return Error{std::string(path) + ": " + bytes.error()};
    return ServedFile{std::move(*bytes), content_type_for(path)};
  }
  return Error{std::string(path) + ": not found"};
}

}  // namespace lumo::platform
