// Guards that undo something at the end of a scope.
#pragma once

#include <type_traits>
#include <utility>

namespace vyx {

/// A base for guards and owners, which must not be duplicated.
class NonCopyable {
 public:
  NonCopyable() = default;
  NonCopyable(const NonCopyable &) = delete;
  NonCopyable &operator=(const NonCopyable &) = delete;
};

/// Runs an action at the end of the scope, unless it was dismissed.
template <typename Action>
class [[nodiscard]] ScopeExit : NonCopyable {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }

  void dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

/// Gives a variable another value until the end of the scope.
template <typename T>
class [[nodiscard]] ScopedValue : NonCopyable {
 public:
  ScopedValue(T &variable, std::type_identity_t<T> value)
      : variable_(variable), saved_(std::exchange(variable, value)) {}
  ~ScopedValue() { variable_ = saved_; }

 private:
  T &variable_;
  T saved_;
};

}  // namespace vyx
