#include "cps/maintenance/wic_imaging.hpp"

#include <objbase.h>

#include <cstdint>

#include "cps/core/format.hpp"

namespace cps {
namespace {

// COM for the calling thread, left as it was found. A thread that runs COM in a
// single-threaded apartment already can make the factory there.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComApartment() {
    if (initialised_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

}  // namespace

Error comCallFailed(std::string_view call, HRESULT result) {
  return Error::plain(formatMessage("%s: HRESULT 0x%08X", call, static_cast<std::uint32_t>(result)));
}

Result<void> withImagingFactory(const std::function<Result<void>(IWICImagingFactory&)>& use) {
  const ComApartment apartment;
  CPS_ASSIGN_OR_RETURN(auto factory, comMade<IWICImagingFactory>("CoCreateInstance(WICImagingFactory)", [](auto** made) {
                         return ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IWICImagingFactory, reinterpret_cast<void**>(made));
                       }));
  return use(*factory);
}

}  // namespace cps
