#pragma once
// Small COM helpers of the Windows backend: interface pointers that release themselves, strings
// that the callee allocated, and COM objects made from a callable. Interfaces are found by
// __uuidof: the system's through mingw-w64's headers, WebView2's through webview2.h.
//
// COM interfaces have no virtual destructor (objects end through Release), so -Wnon-virtual-dtor
// is silenced for the classes that derive from IUnknown; include this header before declaring
// such classes and wrap them in LUMERIK_COM_CLASSES_BEGIN / END.

#include <objbase.h>
#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#define LUMERIK_COM_CLASSES_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wnon-virtual-dtor\"")
#define LUMERIK_COM_CLASSES_END _Pragma("GCC diagnostic pop")

namespace lumerik::shell::win32 {

// An owned interface pointer: released when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference that the caller already owns.
  static ComPtr adopt(T* ptr) {
    ComPtr result;
    result.ptr_ = ptr;
    return result;
  }
  // Adds a reference of its own.
  static ComPtr retain(T* ptr) {
    if (ptr) ptr->AddRef();
    return adopt(ptr);
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // For an out-parameter: releases what it held and lends its slot.
  T** put() {
    reset();
    return &ptr_;
  }
  void reset() {
    if (auto* p = std::exchange(ptr_, nullptr)) p->Release();
  }
  T* detach() { return std::exchange(ptr_, nullptr); }

  // QueryInterface; empty on failure (an older runtime answers E_NOINTERFACE for interfaces it
  // does not know).
  template <class U>
  ComPtr<U> query() const {
    ComPtr<U> result;
    if (ptr_) ptr_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(result.put()));
    return result;
  }

 private:
  T* ptr_ = nullptr;
};

// A string that a COM method allocated with CoTaskMemAlloc and handed over.
class CoTaskMemString {
 public:
  CoTaskMemString() = default;
  CoTaskMemString(const CoTaskMemString&) = delete;
  CoTaskMemString& operator=(const CoTaskMemString&) = delete;
  ~CoTaskMemString() { CoTaskMemFree(text_); }

  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  bool empty() const { return text_ == nullptr || *text_ == L'\0'; }
  std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }
  const wchar_t* c_str() const { return text_ ? text_ : L""; }

 private:
  LPWSTR text_ = nullptr;
};

// A CoTaskMemAlloc copy of a string, for getters of objects that the host implements. Null
// when out of memory.
inline LPWSTR co_task_mem_copy(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) {
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
  }
  return copy;
}

namespace detail {

template <class Method>
struct InvokeArguments;
template <class Interface, class... Args>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using type = std::tuple<Args...>;
};

}  // namespace detail

LUMERIK_COM_CLASSES_BEGIN

// The IUnknown half of a COM object that the host implements: `Derived` (the final class)
// derives from ComObject<Derived, Interfaces...> and implements the methods of the interfaces.
// QueryInterface answers IUnknown (through the first interface, the object's identity) and
// each of `Interfaces` with its own pointer. The reference count is atomic, since the runtime
// may release an object on a thread of its own; the object starts with one reference, which
// its creator owns, and is deleted with its last one. Derived's destructor must be reachable
// from here (public, or this class a friend).
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");
  using Identity = std::tuple_element_t<0, std::tuple<Interfaces...>>;

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
      *object = static_cast<Identity*>(static_cast<Derived*>(this));
    } else {
      // The first interface whose IID matches.
      ((riid == __uuidof(Interfaces)
            ? (*object = static_cast<Interfaces*>(static_cast<Derived*>(this)), true)
            : false) ||
       ...);
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;  // objects end through Release, as the class they were made as
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  std::atomic<ULONG> references_{1};
};

// A COM object implementing one interface whose single method is Invoke (the completion and
// event handlers), calling a C++ callable with Invoke's arguments. A callable that returns
// nothing answers S_OK.
template <class Interface, class Callable,
          class Args = typename detail::InvokeArguments<decltype(&Interface::Invoke)>::type>
class ComHandler;

template <class Interface, class Callable, class... Args>
class ComHandler<Interface, Callable, std::tuple<Args...>> final
    : public ComObject<ComHandler<Interface, Callable, std::tuple<Args...>>, Interface> {
 public:
  explicit ComHandler(Callable callable) : callable_(std::move(callable)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    if constexpr (std::is_void_v<std::invoke_result_t<Callable&, Args...>>) {
      callable_(args...);
      return S_OK;
    } else {
      return callable_(args...);
    }
  }

 private:
  friend class ComObject<ComHandler, Interface>;
  ~ComHandler() = default;

  Callable callable_;
};

LUMERIK_COM_CLASSES_END

// A handler object for `Interface` that calls `callable`, owned by the returned pointer.
template <class Interface, class Callable>
ComPtr<Interface> make_handler(Callable callable) {
  return ComPtr<Interface>::adopt(
      new ComHandler<Interface, std::decay_t<Callable>>(std::move(callable)));
}

}  // namespace lumerik::shell::win32
