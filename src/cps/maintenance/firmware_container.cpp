#include "cps/maintenance/firmware_container.hpp"

#include <algorithm>

#include "cps/core/crc16.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/protocol_constants.hpp"
#include "cps/text/ascii_text.hpp"

namespace cps {
namespace {

Result<void> checkLength(std::size_t length) {
  if (length < kFirmwareContainerMin || length > kFirmwareContainerMax) {
    return fail(errorf("升级文件长度 %d B 不在 %d..%d B 范围内", length, kFirmwareContainerMin, kFirmwareContainerMax));
  }
  return {};
}

Result<std::uint16_t> checkCrc(std::span<const std::uint8_t> container) {
  const std::size_t bodyBytes = container.size() - kFirmwareCrcBytes;
  const std::uint16_t stored = ConstLeView(container).u16(bodyBytes);
  const std::uint16_t computed = crc16Xmodem(container.first(bodyBytes));
  if (stored != computed) {
    return fail(errorf("升级文件 CRC16/XMODEM 不符：文件 0x%04X，计算 0x%04X", stored, computed));
  }
  return stored;
}

// 1 to 15 printable characters, a NUL, then zeros to the end of the field.
Result<std::string> readVersionField(std::span<const std::uint8_t> field) {
  auto nul = std::ranges::find(field, std::uint8_t{0});
  const auto length = static_cast<std::size_t>(nul - field.begin());
  if (nul == field.end() || length == 0) return fail(errorf("升级文件版本字段缺少 NUL 或长度无效"));
  if (!std::all_of(nul, field.end(), [](std::uint8_t b) { return b == 0; })) {
    return fail(errorf("升级文件版本字段 NUL 之后必须补零"));
  }
  if (!std::all_of(field.begin(), nul, [](std::uint8_t b) { return isPrintableAscii(b); })) {
    return fail(errorf("升级文件版本字段必须是可打印 ASCII"));
  }
  return std::string(field.begin(), nul);
}

// The body without its version field.
Bytes rawImageOf(std::span<const std::uint8_t> body) {
  Bytes raw(body.begin(), body.begin() + kFirmwareVersionOffset);
  raw.insert(raw.end(), body.begin() + kFirmwareVersionOffset + kFirmwareVersionBytes, body.end());
  return raw;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const FirmwareReport& r) {
  j = {{"format", r.format},
       {"containerBytes", r.containerBytes},
       {"containerSha256", r.containerSha256},
       {"version", r.version},
       {"crc16Xmodem", r.crc16Xmodem},
       {"crcValue", r.crcValue},
       {"crcValid", r.crcValid},
       {"rawBytes", r.rawBytes},
       {"rawSha256", r.rawSha256},
       {"applicationBase", r.applicationBase},
       {"imageEndExclusive", r.imageEndExclusive},
       {"initialSp", r.initialSp},
       {"resetVector", r.resetVector},
       {"vectorCount", r.vectorCount},
       {"structuralChecks", r.structuralChecks},
       {"fitsConservativeLimit", r.fitsConservativeLimit},
       {"flashLimit", r.flashLimit}};
}

bool flashVersionCompatible(std::string_view version) { return version.starts_with("8.01") && version.size() > 4; }

bool Firmware::FlashVersionCompatible() const { return flashVersionCompatible(Version); }

void xor128InPlace(std::span<std::uint8_t> body) {
  const auto& table = protocol::kFirmwareXorTable;
  for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= table[i % table.size()];
}

Result<Firmware> ParseFirmware(std::span<const std::uint8_t> container) {
  CPS_TRY(checkLength(container.size()));
  CPS_ASSIGN_OR_RETURN(auto&& crc, checkCrc(container));

  Bytes body(container.begin(), container.end() - kFirmwareCrcBytes);
  xor128InPlace(body);
  auto version = readVersionField(std::span(body).subspan(kFirmwareVersionOffset, kFirmwareVersionBytes));
  if (!version) return fail(version.error());
  Bytes raw = rawImageOf(body);
  CPS_ASSIGN_OR_RETURN(auto&& image, verifyFirmwareImage(raw, kApplicationFlashEnd));

  FirmwareReport report = std::move(image.report);
  report.containerBytes = container.size();
  report.containerSha256 = digestBytes(container);
  report.version = *version;
  report.crcValue = crc;
  report.crc16Xmodem = formatMessage("0x%04X", crc);
  report.crcValid = true;
  report.rawSha256 = digestBytes(raw);
  return Firmware{Bytes(container.begin(), container.end()), std::move(raw), *version, crc, std::move(report)};
}

}  // namespace cps
