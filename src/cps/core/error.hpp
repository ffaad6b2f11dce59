#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "cps/core/error_code.hpp"

namespace cps {

// What an error is, where a caller must tell failures apart.
enum class ErrorKind {
  Plain,            // fixed Chinese message, maybe wrapping a cause
  Coded,            // CodedError: stable code for the page
  Bridge,           // already in the form the page receives
  DialogCancelled,  // the user closed a file dialog
  Cancelled,        // the call's context was cancelled
  Deadline,         // a context deadline or a transport deadline expired
  Frame,            // a malformed radio frame
  EndOfStream,      // the peer closed the stream
};

// An error value: a text, an optional code, and the error it wraps. Copies share the
// chain. "Is or wraps" queries walk from this error down through its causes.
class Error {
 public:
  static Error plain(std::string message);
  static Error coded(ErrorCode code, std::string message, bool mayHaveModifiedDevice = false) {
    return coded(std::string(errorCodeName(code)), std::move(message), mayHaveModifiedDevice);
  }
  static Error bridge(std::string name, ErrorCode code, std::string message) {
    return bridge(std::move(name), std::string(errorCodeName(code)), std::move(message));
  }
  static Error bridge(ErrorCode code, std::string message) { return bridge("CPS", code, std::move(message)); }
  // A code as it came over the wire or from another error, kept as it is.
  static Error coded(std::string code, std::string message, bool mayHaveModifiedDevice = false);
  static Error bridge(std::string name, std::string code, std::string message);
  static Error bridge(std::string code, std::string message) { return bridge("CPS", std::move(code), std::move(message)); }
  static Error dialogCancelled();
  static Error cancelled();
  static Error deadline(std::string message = "等待应答超时（i/o timeout）");
  static Error frame(std::string message);
  static Error endOfStream();

  // A new error whose text is `message` (already holding the cause's text where the
  // format said %w) and which wraps `cause`.
  static Error wrap(std::string message, Error cause);

  // Joins two failures into one; the text is both texts on two lines.
  static Error join(Error first, Error second);

  const std::string& text() const;
  ErrorKind kind() const;

  // The top-most error in the chain of the given kind, or nullptr.
  const Error* find(ErrorKind kind) const;
  bool is(ErrorKind kind) const { return find(kind) != nullptr; }

  // Valid for Coded and Bridge errors.
  const std::string& code() const;
  bool hasCode(ErrorCode wanted) const { return code() == errorCodeName(wanted); }
  // Valid for Bridge errors ("CPS" or "ConfirmationRequired").
  const std::string& name() const;
  bool mayHaveModifiedDevice() const;
  // This error, marked as one after which the radio may hold part of a write; what
  // the marking means to the page it already says in its own words.
  Error withModifiedDevice() const;

  const Error* cause() const;

  struct Node;

 private:
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace cps

// Returns the failure of a Result from the enclosing function, which returns a Result.
#define CPS_TRY(...)                                                                     \
  do {                                                                                   \
    if (auto cps_try_result_ = (__VA_ARGS__); !cps_try_result_) {                        \
      return ::cps::fail(std::move(cps_try_result_).error());                            \
    }                                                                                    \
  } while (false)

// Declares `var` as the value of a Result, or returns its failure. `auto&& bytes` names the
// value where the Result keeps it, as `*result` would; `auto bytes` moves it out.
#define CPS_ASSIGN_OR_RETURN(var, ...) \
  CPS_ASSIGN_OR_RETURN_IMPL_(CPS_TRY_CONCAT_(cps_assign_result_, __LINE__), var, __VA_ARGS__)
#define CPS_TRY_CONCAT_INNER_(a, b) a##b
#define CPS_TRY_CONCAT_(a, b) CPS_TRY_CONCAT_INNER_(a, b)
#define CPS_ASSIGN_OR_RETURN_IMPL_(result, var, ...)             \
  auto result = (__VA_ARGS__);                                   \
  if (!result) return ::cps::fail(std::move(result).error());    \
  var = *std::move(result)
