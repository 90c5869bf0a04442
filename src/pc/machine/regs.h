// The register set that interrupt handlers and software interrupts work on.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace pc {

// Bits of the flags word.
constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;
constexpr uint16_t kFlagInterrupt = 0x0200;

// AX, BX, CX, DX, SI, DI and the flags, as a DOS program sees them.
// A far pointer argument (DS:DX, DS:SI) travels in `ptr`; a second one
// (ES:BX, ES:DI) in `ptr2`. Segment values themselves carry no meaning here,
// so the segment registers are not kept: the set is then 32 bytes, which
// every software interrupt's caller zeroes in two stores (it was three).
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, flags = 0;
  void* ptr = nullptr;
  void* ptr2 = nullptr;

  uint8_t ah() const { return high(ax); }
  uint8_t al() const { return low(ax); }
  uint8_t bh() const { return high(bx); }
  uint8_t bl() const { return low(bx); }
  uint8_t ch() const { return high(cx); }
  uint8_t cl() const { return low(cx); }
  uint8_t dh() const { return high(dx); }
  uint8_t dl() const { return low(dx); }
  void set_ah(uint8_t v) { half(ax)[1] = v; }
  void set_al(uint8_t v) { half(ax)[0] = v; }
  void set_bh(uint8_t v) { half(bx)[1] = v; }
  void set_bl(uint8_t v) { half(bx)[0] = v; }
  void set_ch(uint8_t v) { half(cx)[1] = v; }
  void set_cl(uint8_t v) { half(cx)[0] = v; }
  void set_dh(uint8_t v) { half(dx)[1] = v; }
  void set_dl(uint8_t v) { half(dx)[0] = v; }

  bool carry() const { return flags & kFlagCarry; }
  void set_carry(bool on) { flags = on ? (flags | kFlagCarry) : (flags & ~kFlagCarry); }
  bool zero() const { return flags & kFlagZero; }
  void set_zero(bool on) { flags = on ? (flags | kFlagZero) : (flags & ~kFlagZero); }

 private:
  // A register's halves are its two bytes, low first (the host is
  // little-endian, as the PC is): reading or setting one is then a byte load
  // or store, where a shift and mask of the word would read it all first.
  static_assert(std::endian::native == std::endian::little);
  static uint8_t* half(uint16_t& reg) { return reinterpret_cast<uint8_t*>(&reg); }
  static uint8_t high(const uint16_t& reg) { return reinterpret_cast<const uint8_t*>(&reg)[1]; }
  static uint8_t low(const uint16_t& reg) { return reinterpret_cast<const uint8_t*>(&reg)[0]; }
};

static_assert(sizeof(Regs) == 32, "a register set is zeroed in two 16-byte stores");

// A callable taking one argument: a plain function, a member function of a
// device bound to the device (Callback::member), or any other callable, which
// each copy keeps a copy of. Calling one is one indirect call with its
// context: the BIOS and DOS handlers and the console that every shown byte
// passes through need nothing more.
template <class Arg>
class Callback {
 public:
  using Function = void (*)(Arg);
  Callback() noexcept = default;
  Callback(std::nullptr_t) noexcept {}
  Callback(Function fn) noexcept {
    if (!fn) return;
    call_ = &call_function;
    ctx_ = reinterpret_cast<void*>(fn);
    function_ = fn;
  }
  // A lambda (a captureless one too) or other callable object, copied.
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<std::is_class_v<D> && !std::is_same_v<D, Callback> &&
                                     std::is_invocable_v<D&, Arg>>>
  Callback(F&& f) : call_(&call_owned<D>), ctx_(new D(std::forward<F>(f))), ops_(&kOps<D>) {}

  // Member `Fn` of `object`, which outlives the callback and its copies.
  template <auto Fn, class T>
  static Callback member(T& object) noexcept {
    Callback c;
    c.call_ = [](void* ctx, Arg a) { (static_cast<T*>(ctx)->*Fn)(static_cast<Arg>(a)); };
    c.ctx_ = &object;
    return c;
  }

  Callback(const Callback& other)
      : call_(other.call_),
        ctx_(other.ops_ ? other.ops_->clone(other.ctx_) : other.ctx_),
        ops_(other.ops_),
        function_(other.function_) {}
  Callback(Callback&& other) noexcept
      : call_(other.call_), ctx_(other.ctx_), ops_(other.ops_), function_(other.function_) {
    other.call_ = nullptr;
    other.ctx_ = nullptr;
    other.ops_ = nullptr;
    other.function_ = nullptr;
  }
  Callback& operator=(Callback other) noexcept {
    std::swap(call_, other.call_);
    std::swap(ctx_, other.ctx_);
    std::swap(ops_, other.ops_);
    std::swap(function_, other.function_);
    return *this;
  }
  ~Callback() {
    if (ops_) ops_->destroy(ctx_);
  }

  explicit operator bool() const noexcept { return call_ != nullptr; }
  void operator()(Arg a) const { call_(ctx_, static_cast<Arg>(a)); }
  // Whether it holds a callable of its own (which a vector replaced while
  // its handler runs must keep until it returns).
  bool owns_callable() const noexcept { return ops_ != nullptr; }
  // The plain function it is, or null.
  template <class T>
  T* target() noexcept {
    static_assert(std::is_same_v<T, Function>, "only a plain function is looked for");
    return function_ ? &function_ : nullptr;
  }
  template <class T>
  const T* target() const noexcept {
    static_assert(std::is_same_v<T, Function>, "only a plain function is looked for");
    return function_ ? &function_ : nullptr;
  }

 private:
  struct Ops {
    void* (*clone)(const void*);
    void (*destroy)(void*);
  };
  template <class D>
  static constexpr Ops kOps = {
      [](const void* p) -> void* { return new D(*static_cast<const D*>(p)); },
      [](void* p) { delete static_cast<D*>(p); },
  };
  static void call_function(void* ctx, Arg a) {
    reinterpret_cast<Function>(ctx)(static_cast<Arg>(a));
  }
  template <class D>
  static void call_owned(void* ctx, Arg a) {
    (*static_cast<D*>(ctx))(static_cast<Arg>(a));
  }

  void (*call_)(void*, Arg) = nullptr;
  void* ctx_ = nullptr;
  const Ops* ops_ = nullptr;     // set while ctx_ is a callable of its own
  Function function_ = nullptr;  // set while it is a plain function
};

// An interrupt vector: what runs when the interrupt is raised. A hook keeps
// the previous Handler and calls it to chain, as a DOS program does.
using Handler = Callback<Regs&>;

}  // namespace pc
