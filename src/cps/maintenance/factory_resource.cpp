#include "cps/maintenance/factory_resource.hpp"

#include <zlib.h>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"

namespace cps {
namespace {

constexpr std::size_t kGzipHeaderBytes = 10;

Error checkFailed() { return errorf("内置原厂资源校验失败"); }

// The fixed part of a gzip member's header: magic, deflate, no reserved flags.
bool plausibleGzipHeader(std::span<const std::uint8_t> gzip) {
  return gzip.size() >= kGzipHeaderBytes && gzip[0] == 0x1F && gzip[1] == 0x8B && gzip[2] == 8 && (gzip[3] & 0xE0) == 0;
}

std::string zlibMessage(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return stream.msg;
  return code == Z_BUF_ERROR ? "unexpected EOF" : formatMessage("zlib error %d", code);
}

// At most `limit` bytes of the decompressed stream.
Result<Bytes> inflateAtMost(std::span<const std::uint8_t> gzip, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail(Error::plain("zlib init"));
  Bytes out(limit);
  stream.next_in = const_cast<Bytef*>(gzip.data());
  stream.avail_in = static_cast<uInt>(gzip.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int code = Z_OK;
  while (code == Z_OK && stream.avail_out > 0) code = inflate(&stream, Z_NO_FLUSH);
  const std::size_t produced = out.size() - stream.avail_out;
  std::string message = zlibMessage(stream, code);
  inflateEnd(&stream);
  if (code != Z_OK && code != Z_STREAM_END) return fail(Error::plain(std::move(message)));
  out.resize(produced);
  return out;
}

}  // namespace

Result<Bytes> unpackFactoryResource(std::span<const std::uint8_t> gzip, std::span<const std::uint8_t> digest) {
  if (gzip.empty() || digest.size() != 32) return fail(checkFailed());
  if (!plausibleGzipHeader(gzip)) return fail(errorf("打开内置原厂资源：%w", Error::plain("gzip: invalid header")));
  auto image = inflateAtMost(gzip, kFactoryResourceBytes + 1);
  if (!image) return fail(errorf("解压内置原厂资源：%w", image.error()));
  std::string expected;
  for (std::uint8_t b : digest) expected += formatMessage("%02x", b);
  if (image->size() != kFactoryResourceBytes || digestBytes(*image) != expected) return fail(checkFailed());
  return image;
}

const Result<Bytes>& LoadOnce::get() {
  std::call_once(once_, [this] { outcome_.emplace(load_()); });
  return *outcome_;
}

const Result<Bytes>& FactoryResource() {
  static LoadOnce builtIn([] { return unpackFactoryResource(factoryResourceGzip(), factoryResourceDigest()); });
  return builtIn.get();
}

}  // namespace cps
