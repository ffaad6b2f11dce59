#pragma once

// windows.h first: the others build on its types.
#include <windows.h>

#include <wincodec.h>

#include <functional>
#include <memory>
#include <string_view>

#include "cps/core/error.hpp"

// The Windows Imaging Component, which writes and reads the picture files on Windows.
// Windows builds only.
namespace cps {

struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using ComRef = std::unique_ptr<T, ComRelease>;

// "call: HRESULT 0x…" for a failed COM call.
Error comCallFailed(std::string_view call, HRESULT result);

inline Result<void> comChecked(std::string_view call, HRESULT result) {
  if (FAILED(result)) return fail(comCallFailed(call, result));
  return {};
}

// The object a COM call hands out through its last argument.
template <class T, class Call>
Result<ComRef<T>> comMade(std::string_view call, Call&& make) {
  T* object = nullptr;
  CPS_TRY(comChecked(call, make(&object)));
  return ComRef<T>(object);
}

// Runs `use` with an imaging factory, COM being initialised on the calling thread for
// the call (or used as the thread has it already).
Result<void> withImagingFactory(const std::function<Result<void>(IWICImagingFactory&)>& use);

}  // namespace cps
