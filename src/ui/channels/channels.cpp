/*
 * Reads the channel table, saves one channel and deletes one channel directly on the connected
 * radio, without the preview step of the channel grid. The read needs only a radio session, while
 * both writes ask for a writable one and first call runToEnd so that they aren't cut short. Each
 * handler returns its result as JSON and logs success only after the radio call has succeeded.
 */
#include "ui/channels/channels.hpp"

#include "cps/channels/channel_storage.hpp"
#include "cps/core/format.hpp"
#include "ui/core/app.hpp"
#include "ui/core/files.hpp"

namespace ui {
namespace {
// A slot write is a block or two; cut half-way it would leave the record and its
// attribute byte disagreeing.
constexpr const char* kSingleWriteNote = "信道写入不能中途取消，请等待完成";
}  // namespace

// Slots that fail to decode don't fail the command: they come back under issues beside the valid
// channels, and the log line counts both.
cps::Result<Json> readChannels(Operation& op, const EmptyRequest&) {
  App& app = op.app();
  const cps::Context& ctx = op.context();
  CPS_ASSIGN_OR_RETURN(auto&& session, op.radio());

  op.progress(cps::Progress{.Stage = "channels", .Message = "读取 999 项信道属性"});
  auto catalog = cps::ReadChannels(ctx, *session, [&op](const cps::Progress& step) {
    op.progress(cps::Progress{.Stage = "channels",
                                              .Done = step.Done,
                                              .Total = step.Total,
                                              .Message = cps::formatMessage("读取信道 %d/%d", step.Done, step.Total)});
  });
  if (!catalog) return cps::fail(catalog.error());
  app.logEvent("success", cps::formatMessage("已检查 %d 个信道槽位，有效 %d 条，异常 %d 个", catalog->SlotCount,
                                         catalog->ValidCount, catalog->Issues.size()));
  return Json{{"channels", catalog->Channels},
              {"validCount", catalog->ValidCount},
              {"slotCount", catalog->SlotCount},
              {"issues", catalog->Issues},
              {"attributeBytes", catalog->Attributes.size()}};
}

// The reply and the log use the channel that CreateChannel returned, not the submitted edit, so
// the caller sees the outcome of the write.
cps::Result<Json> saveChannel(Operation& op, const cps::ChannelEdit& edit) {
  App& app = op.app();
  // Has to precede the write; if it fails, the radio hasn't been asked for yet.
  CPS_TRY(op.runToEnd(kSingleWriteNote));
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());

  op.progress(cps::Progress{
                 .Stage = "channel-save", .Total = 1, .Message = cps::formatMessage("写入 CH%03d", edit.Number)});
  CPS_ASSIGN_OR_RETURN(auto&& channel, cps::CreateChannel(*session, edit));
  op.progress(cps::Progress{.Stage = "channel-save",
                                            .Done = 1,
                                            .Total = 1,
                                            .Message = cps::formatMessage("CH%03d 已读回校验", edit.Number)});
  app.logEvent("success", cps::formatMessage("CH%03d 已保存：%s MHz %s", edit.Number, channel.Frequency, channel.Name));
  return Json{{"channel", channel}};
}

// The confirmation must match the slot number with three digits: deleting slot 7 takes DELETE
// CH007. It is checked before a writable radio is requested, so a wrong text ends the command
// without a write.
cps::Result<Json> deleteChannel(Operation& op, const DeleteChannelRequest& req) {
  App& app = op.app();
  CPS_TRY(op.runToEnd(kSingleWriteNote));
  if (auto confirmed = requireConfirmation(req.confirmation, cps::formatMessage("DELETE CH%03d", req.number));
      !confirmed) {
    return cps::fail(confirmed.error());
  }
  CPS_ASSIGN_OR_RETURN(auto&& session, op.writableRadio());

  CPS_ASSIGN_OR_RETURN(auto&& change, cps::DeleteChannel(*session, req.number));
  app.logEvent("success", cps::formatMessage("CH%03d 已从信道表删除", req.number));
  return Json{{"number", req.number}, {"attributeBefore", change.Before}, {"attributeAfter", change.After}};
}

}  // namespace ui
