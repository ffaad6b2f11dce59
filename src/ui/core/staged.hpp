#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <utility>

namespace ui {

// What one flow staged between its choose/preview command and its write command: at most
// one item, replaced by the next. All slots of one store share the store's lock.
template <class T>
class Staged {
 public:
  explicit Staged(std::mutex& mu) : mu_(mu) {}

  void put(T item) {
    std::lock_guard lock(mu_);
    item_ = std::move(item);
  }

  std::optional<T> get() const {
    std::lock_guard lock(mu_);
    return item_;
  }

  std::optional<T> take() {
    std::lock_guard lock(mu_);
    return std::exchange(item_, std::nullopt);
  }

  // Takes the item if `still(item)` holds, which tells whether it is the one the caller saw.
  template <class Still>
  std::optional<T> takeIf(Still still) {
    std::lock_guard lock(mu_);
    if (!item_ || !still(*item_)) return std::nullopt;
    return std::exchange(item_, std::nullopt);
  }

  // Changes the item in place if `still(item)` holds; whether it did.
  template <class Still, class Change>
  bool changeIf(Still still, Change change) {
    std::lock_guard lock(mu_);
    if (!item_ || !still(*item_)) return false;
    change(*item_);
    return true;
  }

 private:
  std::mutex& mu_;
  std::optional<T> item_;
};

// One Staged slot per staged type, made on first use, so that each area declares its
// own staged type in its own header and this layer needs none of them.
class StagedStore {
 public:
  StagedStore() = default;
  StagedStore(const StagedStore&) = delete;
  StagedStore& operator=(const StagedStore&) = delete;

  template <class T>
  Staged<T>& slot() {
    std::lock_guard lock(mapMu_);
    auto& held = slots_[std::type_index(typeid(T))];
    if (!held) held = std::make_unique<Holder<T>>(itemMu_);
    return static_cast<Holder<T>&>(*held).slot;
  }

 private:
  struct AnyHolder {
    virtual ~AnyHolder() = default;
  };
  template <class T>
  struct Holder : AnyHolder {
    explicit Holder(std::mutex& mu) : slot(mu) {}
    Staged<T> slot;
  };

  std::mutex mapMu_;
  std::mutex itemMu_;
  std::map<std::type_index, std::unique_ptr<AnyHolder>> slots_;
};

}  // namespace ui
