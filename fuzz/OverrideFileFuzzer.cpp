// The start-address override file: any bytes give an https address, either
// the file's or the default one, of one line, that the navigation rule
// admits with itself as the start address.

#include "webview/Navigation.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::string address = StartAddressFromOverride(std::string_view(reinterpret_cast<const char*>(data), size));
  if (address.rfind("https://", 0) != 0)
    __builtin_trap();
  if (address.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos || !IsAppAddress(address, address))
    __builtin_trap();
  return 0;
}
