/*
 * Applies the file system's own reductions to the name in order, then checks whether nothing is
 * left or the part before the first dot is a device name.
 */
#include "export/SafeFileName.h"

#include <array>
#include <cctype>
#include <string>

bool NamesFolderOrDevice(std::string_view name)
{
    // The cut comes first because it can expose trailing dots: "..\0x" becomes "..", which the
    // next loop empties.
    const std::size_t zero = name.find('\0');
    if (zero != std::string_view::npos)
        name = name.substr(0, zero);
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.remove_suffix(1);
    if (name.empty())
        return true; // "", ".", "..", "...", ". ." and the like

    // The device names hold for the part before the first dot, trailing spaces dropped.
    std::string_view stem = name.substr(0, name.find('.'));
    // "con .txt" has the stem "con ", which still opens CON.
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upper;
    for (char c : stem)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kDevices) {
        if (upper == device)
            return true;
    }
    // The exact length keeps "COM10" and "LPT" ordinary names.
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           std::isdigit(static_cast<unsigned char>(upper[3])) != 0;
}
