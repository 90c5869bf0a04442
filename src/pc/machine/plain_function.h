// A member function called as a plain function of its object and argument,
// for the tables of handlers that every byte shown passes through.
#pragma once

namespace pc {

// as_plain_function<&C::f> is a pointer to a function (C&, A) that calls
// f(A) on its object. A table of these is half the size of one of member
// pointers, and a call through one is a plain indirect call, where a member
// pointer is tested for a virtual target at every call.
template <auto Fn>
struct PlainFunction;
template <class C, class A, void (C::*Fn)(A)>
struct PlainFunction<Fn> {
  static void call(C& object, A a) { (object.*Fn)(a); }
};
template <auto Fn>
constexpr auto as_plain_function = &PlainFunction<Fn>::call;

}  // namespace pc
