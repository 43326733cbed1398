#include "core/SafeFileName.h"

#include <array>
#include <string>

namespace
{

// Upper case for ASCII letters only: the C runtime's toupper follows the locale.
std::string AsciiUpper(std::string_view text)
{
  std::string upper(text);
  for (char& c : upper)
  {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// What may follow COM or LPT in a device name: a digit, or one of the
// superscript digits 1, 2 and 3 (in UTF-8), which Windows reserves as well.
bool IsDevicePortNumber(std::string_view rest)
{
  if (rest.size() == 1)
    return rest[0] >= '0' && rest[0] <= '9';
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

} // namespace

bool NamesFolderOrDevice(std::string_view name)
{
  const std::size_t zero = name.find('\0');
  if (zero != std::string_view::npos)
    name = name.substr(0, zero);
  while (!name.empty() && (name.back() == '.' || name.back() == ' '))
    name.remove_suffix(1);
  if (name.empty())
    return true; // "", ".", "..", "...", ". ." and the like

  // The device names hold for the part before the first dot, trailing spaces dropped.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.remove_suffix(1);
  const std::string upper = AsciiUpper(stem);
  static constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices)
  {
    if (upper == device)
      return true;
  }
  const std::string_view port = upper;
  return (port.substr(0, 3) == "COM" || port.substr(0, 3) == "LPT") && IsDevicePortNumber(port.substr(3));
}
