/*
 * Defines the JSON requests and handlers for the lists kept beside the channel table. Each request
 * type has a fields() tuple that ties JSON names to members, and the preview requests nest their
 * values under an edit object. The numbers arrive as plain signed 64-bit values with no range
 * check here, so the code that uses them has to do the checking.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "cps/channels/channel_codec.hpp"
#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "ui/core/json.hpp"
#include "ui/core/request.hpp"
#include "ui/core/shell.hpp"

// The VFO records, scan lists, contact books and preset messages: each a read command
// that decodes its regions and a preview command that patches one entry and stages the
// region transaction.
namespace ui {

class App;
class Operation;

// band and side select the record, while channel carries its content in the same ChannelEdit type
// that saveChannel takes.
struct VFOEditFields {
  std::int64_t band = 0;
  std::int64_t side = 0;
  cps::ChannelEdit channel;
  static constexpr auto fields() {
    return std::tuple{field("band", &VFOEditFields::band), field("side", &VFOEditFields::side),
                      field("channel", &VFOEditFields::channel)};
  }
};

// previewVFO
struct VFOPreviewRequest {
  VFOEditFields edit;
  static constexpr auto fields() { return std::tuple{field("edit", &VFOPreviewRequest::edit)}; }
};

// Both vectors may arrive empty or with duplicates, as nothing in this type limits their length or
// content.
struct ScanListEditFields {
  std::int64_t index = 0;
  std::string name;
  std::vector<std::int64_t> priorities;
  std::vector<std::int64_t> members;
  static constexpr auto fields() {
    return std::tuple{field("index", &ScanListEditFields::index), field("name", &ScanListEditFields::name),
                      field("priorities", &ScanListEditFields::priorities),
                      field("members", &ScanListEditFields::members)};
  }
};

// previewScanList
struct ScanListPreviewRequest {
  ScanListEditFields edit;
  static constexpr auto fields() { return std::tuple{field("edit", &ScanListPreviewRequest::edit)}; }
};

// readContacts
struct ContactsReadRequest {
  // Picks the contact book to read; the handler trims it and accepts dtmf or five_tone.
  std::string kind;
  static constexpr auto fields() { return std::tuple{field("kind", &ContactsReadRequest::kind)}; }
};

// index, name and code are passed on to PatchContact as they are.
struct ContactEditFields {
  std::int64_t index = 0;
  std::string name;
  // Text rather than a number, so leading zeros survive: 0012 doesn't turn into 12.
  std::string code;
  static constexpr auto fields() {
    return std::tuple{field("index", &ContactEditFields::index), field("name", &ContactEditFields::name),
                      field("code", &ContactEditFields::code)};
  }
};

// previewContact
struct ContactPreviewRequest {
  // Stands outside edit because it chooses the region, while edit.index chooses the entry inside
  // it.
  std::string kind;
  ContactEditFields edit;
  static constexpr auto fields() {
    return std::tuple{field("kind", &ContactPreviewRequest::kind), field("edit", &ContactPreviewRequest::edit)};
  }
};

// active is separate from text, so a request can carry a text and still mark the message inactive;
// an empty text alone says nothing about the flag.
struct MessageEditFields {
  std::int64_t index = 0;
  bool active = false;
  std::string text;
  static constexpr auto fields() {
    return std::tuple{field("index", &MessageEditFields::index), field("active", &MessageEditFields::active),
                      field("text", &MessageEditFields::text)};
  }
};

// previewMessage
struct MessagePreviewRequest {
  MessageEditFields edit;
  static constexpr auto fields() { return std::tuple{field("edit", &MessagePreviewRequest::edit)}; }
};

cps::Result<Json> readVFO(Operation& op, const EmptyRequest& req);
cps::Result<Json> previewVFO(Operation& op, const VFOPreviewRequest& req);

cps::Result<Json> readScanLists(Operation& op, const EmptyRequest& req);
cps::Result<Json> previewScanList(Operation& op, const ScanListPreviewRequest& req);
// Takes a kind, unlike the other reads here, because one call returns one contact book.
cps::Result<Json> readContacts(Operation& op, const ContactsReadRequest& req);
cps::Result<Json> previewContact(Operation& op, const ContactPreviewRequest& req);
cps::Result<Json> readMessages(Operation& op, const EmptyRequest& req);
cps::Result<Json> previewMessage(Operation& op, const MessagePreviewRequest& req);


}  // namespace ui
