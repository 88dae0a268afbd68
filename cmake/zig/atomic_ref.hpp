// Forced into every C++ file of the mipsel-musl build: zig 0.11's libc++ (16) has no
// std::atomic_ref, which the code uses for its few shared C globals (libstdc++, the
// device's C++ library, has it). Only the operations the code calls, on the same builtins.
#pragma once
#include <atomic>
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 190000
namespace std {
template <class T>
class atomic_ref {
  public:
    explicit atomic_ref(T &object) noexcept : p_(&object) {}
    T load(memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_load_n(p_, static_cast<int>(order));
    }
    void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
        __atomic_store_n(p_, value, static_cast<int>(order));
    }
    T exchange(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_exchange_n(p_, value, static_cast<int>(order));
    }
    T fetch_add(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_add(p_, value, static_cast<int>(order));
    }
    T fetch_sub(T value, memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_fetch_sub(p_, value, static_cast<int>(order));
    }
    operator T() const noexcept { return load(); }

  private:
    T *p_;
};
}  // namespace std
#endif
