#pragma once
// The small COM helpers of the Win32 backends (mingw-w64 has neither WRL nor
// WIL): a reference-counted base for objects we hand to COM, a holder that
// releases what it holds, and a callback object that forwards a handler
// interface's Invoke to a std::function. Include after <windows.h>.

#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace platform::win32
{

// Implements IUnknown for one or more COM interfaces, each answered by the
// id given for it (mingw-w64's __uuidof does not reach every interface).
template <class>
using InterfaceIdOf = IID;

// COM interfaces have no virtual destructor: their objects go through
// Release, which deletes this class, whose destructor is virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <class... Interfaces>
class ComObject : public Interfaces...
{
public:
  explicit ComObject(const InterfaceIdOf<Interfaces>&... ids) : interfaceIds{&ids...} {}
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
  {
    if (object == nullptr)
      return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown))
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    else
      Find<Interfaces...>(riid, object, 0);
    if (*object == nullptr)
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override
  {
    const ULONG left = --references;
    if (left == 0)
      delete this;
    return left;
  }

private:
  template <class Head, class... Rest>
  struct FirstOf
  {
    using Type = Head;
  };
  using First = typename FirstOf<Interfaces...>::Type;

  template <class Head, class... Rest>
  void Find(REFIID riid, void** object, std::size_t index)
  {
    if (IsEqualIID(riid, *interfaceIds[index]))
    {
      *object = static_cast<Head*>(this);
      return;
    }
    if constexpr (sizeof...(Rest) > 0)
      Find<Rest...>(riid, object, index + 1);
  }

  const IID* interfaceIds[sizeof...(Interfaces)];
  std::atomic<ULONG> references{1};
};
#pragma GCC diagnostic pop

// Holds one reference to a COM object and releases it when it goes.
template <class T>
class ComRef
{
public:
  ComRef() = default;
  // Takes over a reference the caller already owns.
  static ComRef Adopt(T* raw)
  {
    ComRef ref;
    ref.object = raw;
    return ref;
  }
  // Adds a reference of its own.
  static ComRef Share(T* raw)
  {
    if (raw != nullptr)
      raw->AddRef();
    return Adopt(raw);
  }
  ComRef(const ComRef& other) : object(other.object)
  {
    if (object != nullptr)
      object->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept
  {
    std::swap(object, other.object);
    return *this;
  }
  ~ComRef() { Reset(); }

  void Reset()
  {
    if (T* raw = std::exchange(object, nullptr))
      raw->Release();
  }
  T* Get() const { return object; }
  T* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
  // The out-parameter of a getter; what was held is released first.
  T** Put()
  {
    Reset();
    return &object;
  }
  // QueryInterface for another interface; empty when it is not offered.
  template <class U>
  ComRef<U> As(REFIID iid) const
  {
    ComRef<U> other;
    if (object != nullptr && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(other.Put()))))
      other.Reset();
    return other;
  }

private:
  T* object = nullptr;
};

namespace detail
{
template <class Interface, class Method>
struct CallbackOf;
template <class Interface, class Owner, class... Args>
struct CallbackOf<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)>
{
  using Function = std::function<HRESULT(Args...)>;
  class Type final : public ComObject<Interface>
  {
  public:
    Type(const IID& iid, Function call) : ComObject<Interface>(iid), function(std::move(call)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override
    {
      // The call may drop the source's reference to this handler (a
      // handler that removes itself): it stays alive until it returns.
      this->AddRef();
      const HRESULT result = function ? function(args...) : S_OK;
      this->Release();
      return result;
    }

  private:
    Function function;
  };
};
} // namespace detail

// A handler object (any interface with one Invoke) that calls `call`; the
// caller owns the one reference it comes with.
template <class Interface, class Call>
ComRef<Interface> MakeCallback(const IID& iid, Call&& call)
{
  using Of = detail::CallbackOf<Interface, decltype(&Interface::Invoke)>;
  return ComRef<Interface>::Adopt(new typename Of::Type(iid, typename Of::Function(std::forward<Call>(call))));
}

} // namespace platform::win32
