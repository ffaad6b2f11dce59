/*
 * Splits a DAT project image into named configuration regions and puts such an image back
 * together. Import keeps the whole file twice, as raw bytes and as a Base64 envelope with its
 * digest, so that export can lay edited regions over the original filler. Both directions take
 * offsets and sizes from kDATRegions and find the bytes by its identifiers, so that table alone
 * fixes the layout. Export decodes and checks the envelope afresh instead of relying on the checks
 * made at import.
 */
#include "cps/channels/dat_project.hpp"

#include <algorithm>

#include "cps/channels/channel_codec.hpp"
#include "cps/channels/channel_tables.hpp"
#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/radio_name.hpp"

namespace cps {
namespace {

bool isLowerHexDigest(std::string_view text) {
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The pointer aims into the map's own entry, so it is good only while that entry stays; null means
// the identifier is absent.
const Bytes* regionIn(const DATRegionData& regions, std::string_view id) {
  auto it = regions.find(id);
  return it == regions.end() ? nullptr : &it->second;
}

// Has to pass before ExportDAT copies: the copy there dereferences regionIn without a null test
// and writes as many bytes as the region holds, so an overlong region would run past its place.
Result<void> checkRegionsComplete(const DATRegionData& regions) {
  for (const DATRegion& r : kDATRegions) {
    const Bytes* bytes = regionIn(regions, r.ID);
    if (bytes == nullptr) return fail(errorf("DAT 所需配置区 %s 未载入（0x%X，%d B）", r.ID, r.Address, r.Size));
    if (bytes->size() != r.Size) {
      return fail(errorf("DAT 配置区 %s 长度应为 %d B，实际 %d B", r.ID, r.Size, bytes->size()));
    }
  }
  return {};
}

}  // namespace

Region datRegionOf(const DATRegion& region) {
  Region r;
  r.ID = region.ID;
  r.Name = region.Name;
  r.Address = region.Address;
  r.Size = region.Size;
  return r;
}

Result<void> checkNotFirmwareImage(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return {};
  ConstLeView words(bytes);
  const std::uint32_t stack = words.u32(0);
  const std::uint32_t reset = words.u32(4);
  // For example, stack 0x20004000 with reset 0x080001C1 is refused, while reset 0x080001C0 passes:
  // Cortex-M entry addresses carry the Thumb bit in bit 0.
  if (stack >= 0x20000000 && stack <= 0x20010000 && (reset & 1) != 0 && reset >= 0x08000001 && reset <= 0x080FFFFF) {
    return fail(Error::plain("检测到 Cortex-M 应用向量；固件镜像不能作为 CPS DAT 配置导入"));
  }
  return {};
}

Result<DATImport> ImportDAT(std::span<const std::uint8_t> bytes, bool confirmed) {
  if (!confirmed) {
    return fail(Error::plain("请先明确确认该文件来自 Talvex 官方 CPS 0.56；DAT 内没有可验证的唯一机型标识"));
  }
  // The exact size also keeps each subspan below in range; the last region ends at 0x45000 + 1032
  // = 0x45408.
  if (bytes.size() != kDATBytes) {
    return fail(errorf("仅支持 %s 的 %d B（0xD7000）DAT，实际 %d B", kRadioName, kDATBytes, bytes.size()));
  }
  CPS_TRY(checkNotFirmwareImage(bytes));

  DATImport imported;
  imported.Envelope = {.Format = std::string(kDATFormat),
                       .Version = 1,
                       .Bytes = kDATBytes,
                       .SHA256 = digestBytes(bytes),
                       .Base64 = encodeBase64(bytes)};
  imported.Original.assign(bytes.begin(), bytes.end());
  for (const DATRegion& r : kDATRegions) {
    const auto piece = bytes.subspan(r.Address, r.Size);
    imported.Regions.emplace(std::string(r.ID), Bytes(piece.begin(), piece.end()));
  }
  imported.Warnings = {formatMessage("DAT 没有唯一机型标识或厂商签名；仅用于已确认的 %s 文件。", kRadioName),
                       "配置区外的内容保持原样，但 DAT 不是 4 MiB NOR 全片转储。"};
  for (std::string& warning : datModulationWarnings(imported.Regions)) imported.Warnings.push_back(std::move(warning));
  return imported;
}

Result<Bytes> DecodeDATEnvelope(const DATEnvelope& e) {
  if (e.Format != kDATFormat || e.Version != 1 || e.Bytes != kDATBytes) {
    return fail(Error::plain("原始 DAT 封套元数据无效"));
  }
  // The digest is compared as text further down, so just one spelling of it is accepted.
  if (!isLowerHexDigest(e.SHA256)) return fail(Error::plain("原始 DAT 封套 SHA-256 格式无效"));
  if (e.Base64.size() != kDATBase64Chars) {
    return fail(errorf("原始 DAT 封套 Base64 长度应为 %d，实际 %d", kDATBase64Chars, e.Base64.size()));
  }
  auto decoded = decodeBase64Strict(e.Base64);
  if (!decoded) return fail(errorf("原始 DAT 封套 Base64 无效：%w", decoded.error()));
  // Encoding again catches a second spelling of the same bytes. 880640 bytes leave two over after
  // the last group of three, so the final Base64 character before the padding has two unused bits
  // that could differ.
  if (decoded->size() != kDATBytes || encodeBase64(*decoded) != e.Base64) {
    return fail(Error::plain("原始 DAT 封套不是规范的 880640 字节 Base64 数据"));
  }
  CPS_TRY(checkNotFirmwareImage(*decoded));
  if (digestBytes(*decoded) != e.SHA256) return fail(Error::plain("原始 DAT 封套 SHA-256 校验失败"));
  return decoded;
}

Result<DATExport> ExportDAT(const DATEnvelope* envelope, const DATRegionData& regions) {
  DATExport out;
  out.Warnings = {formatMessage("DAT 不含唯一机型标识、校验和或读取覆盖信息；只用于已确认的 %s。", kRadioName),
                  "官方 CPS 再次打开并保存会重新编码已知字段，可能归一化未知值；请同时保留完整 JSON 备份。"};
  if (envelope != nullptr) {
    CPS_ASSIGN_OR_RETURN(auto&& base, DecodeDATEnvelope(*envelope));
    out.File = std::move(base);
  } else {
    out.File.assign(kDATBytes, 0xFF);
    out.Warnings.emplace_back("未提供原始 DAT 封套时，非配置填充区按官方保存器行为初始化为 FF；这不是电台 NOR 全片转储。");
  }
  CPS_TRY(checkRegionsComplete(regions));
  // No two regions in the table overlap, so the order of the copies does not affect the result.
  for (const DATRegion& r : kDATRegions) std::ranges::copy(*regionIn(regions, r.ID), out.File.begin() + r.Address);
  for (std::string& warning : datModulationWarnings(regions)) out.Warnings.push_back(std::move(warning));
  return out;
}

std::vector<std::string> datModulationWarnings(const DATRegionData& regions) {
  const Bytes* records = regionIn(regions, "channels");
  const Bytes* attributes = regionIn(regions, "attributes");
  // A missing region gives no warning instead of an error; refusing incomplete data is left to
  // checkRegionsComplete.
  if (records == nullptr || attributes == nullptr) return {};
  int count = 0;
  // The attribute table goes on past the channels with the VFO attributes, so the limit keeps
  // those out of the count as well as bounding a short table.
  const std::size_t slots = std::min<std::size_t>(kChannelCount, attributes->size());
  for (std::size_t i = 0; i < slots; ++i) {
    const std::size_t audioAt = i * kChannelRecordBytes + channel_tables::at::kAudio;
    if (isUsedChannelAttribute((*attributes)[i]) && audioAt < records->size() && (*records)[audioAt] > 1) ++count;
  }
  if (count == 0) return {};
  return {formatMessage("%d 个信道使用 SSB/CW 等官方 CSV 不完整支持的调制值；DAT 保留原字节，但官方 CPS 重存时可能归一化",
                        count)};
}

}  // namespace cps
