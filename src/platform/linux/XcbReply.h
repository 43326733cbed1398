#pragma once
// Small helpers over xcb: replies freed with their owner, and window handles
// as X window ids.

#include "platform/Platform.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace platform::linuxos
{

template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Takes an xcb reply (null when the request failed).
template <class Reply>
XcbReply<Reply> Owned(Reply* reply)
{
  return XcbReply<Reply>(reply, &std::free);
}

inline std::uint32_t Xid(WindowHandle window)
{
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}

inline WindowHandle Handle(std::uint32_t xid)
{
  return reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(xid));
}

} // namespace platform::linuxos
