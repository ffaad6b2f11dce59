/*
 * Builds immutable error values and answers questions about them. The factories fill a fresh node
 * and hand it to an Error, which from then on holds it as const, so copies can share one node and
 * its chain of causes. wrap and join put a new Plain node on top of an existing error, and find
 * walks down from there. Code, name and the device flag are read from the top node only.
 */
#include "cps/core/error.hpp"

namespace cps {

struct Error::Node {
  ErrorKind kind = ErrorKind::Plain;
  std::string text;
  std::string code;
  std::string name;
  bool mayHaveModifiedDevice = false;
  std::shared_ptr<const Error> cause;
};

namespace {
std::shared_ptr<Error::Node> makeNode(ErrorKind kind, std::string text) {
  auto node = std::make_shared<Error::Node>();
  node->kind = kind;
  node->text = std::move(text);
  return node;
}
}  // namespace

Error Error::plain(std::string message) { return Error(makeNode(ErrorKind::Plain, std::move(message))); }

Error Error::coded(std::string code, std::string message, bool mayHaveModifiedDevice) {
  auto node = makeNode(ErrorKind::Coded, std::move(message));
  node->code = std::move(code);
  node->mayHaveModifiedDevice = mayHaveModifiedDevice;
  return Error(std::move(node));
}

Error Error::bridge(std::string name, std::string code, std::string message) {
  auto node = makeNode(ErrorKind::Bridge, std::move(message));
  node->code = std::move(code);
  node->name = std::move(name);
  return Error(std::move(node));
}

Error Error::dialogCancelled() { return Error(makeNode(ErrorKind::DialogCancelled, "dialog canceled")); }
Error Error::cancelled() { return Error(makeNode(ErrorKind::Cancelled, "context canceled")); }
Error Error::deadline(std::string message) { return Error(makeNode(ErrorKind::Deadline, std::move(message))); }
Error Error::frame(std::string message) { return Error(makeNode(ErrorKind::Frame, std::move(message))); }
Error Error::endOfStream() { return Error(makeNode(ErrorKind::EndOfStream, "EOF")); }

// kind() of the result is Plain whatever the cause is; is() and find() still see the cause:
// wrapping cancelled() gives kind() Plain and is(Cancelled) true.
Error Error::wrap(std::string message, Error cause) {
  auto node = makeNode(ErrorKind::Plain, std::move(message));
  node->cause = std::make_shared<const Error>(std::move(cause));
  return Error(std::move(node));
}

// `first` is copied into wrap, since a move could empty it before first.text() is read: the order
// in which arguments are evaluated is unspecified.
Error Error::join(Error first, Error second) {
  // The second error is reachable through the first's chain only by text; the first
  // keeps its kind for the queries, as the more significant failure.
  return wrap(first.text() + "\n" + second.text(), first);
}

const std::string& Error::text() const { return node_->text; }
ErrorKind Error::kind() const { return node_->kind; }
const std::string& Error::code() const { return node_->code; }
const std::string& Error::name() const { return node_->name; }
bool Error::mayHaveModifiedDevice() const { return node_->mayHaveModifiedDevice; }

// Changes a copy of the node, as other Errors may share the original; the copy keeps the kind, the
// texts and the same cause.
Error Error::withModifiedDevice() const {
  auto node = std::make_shared<Node>(*node_);
  node->mayHaveModifiedDevice = true;
  return Error(std::move(node));
}
const Error* Error::cause() const { return node_->cause.get(); }

// The result points at this object or into its chain, so don't keep it past this error's life.
const Error* Error::find(ErrorKind wanted) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind() == wanted) return e;
  }
  return nullptr;
}

}  // namespace cps
