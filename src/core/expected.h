// A value or the failure that stands in its place. std::expected is not in every standard
// library the host builds with (libc++ before 16), so this is the small part of it we use.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/failure.h"

namespace corvane {

template <class T>
class [[nodiscard]] Expected {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Failure>, "a Failure is not a value");

 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Expected*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Failure& error() const& {
    assert(!has_value());
    return std::get<1>(state_);
  }
  Failure&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(state_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  T& checked_value() {
    assert(has_value());
    return std::get<0>(state_);
  }
  std::variant<T, Failure> state_;
};

// Success with nothing to carry, or the failure.
template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Failure failure) : failure_(std::move(failure)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const Failure& error() const& {
    assert(failed_);
    return failure_;
  }
  Failure&& error() && {
    assert(failed_);
    return std::move(failure_);
  }

 private:
  Failure failure_;
  bool failed_ = false;
};

using Status = Expected<void>;

}  // namespace corvane
