#pragma once
// Numbers for the page's scripts: a fixed number of decimals after a point,
// whatever locale the host has set for the C runtime (printf's "%f" would
// write "0,500000" under a comma locale, which the page reads as two values).

#include <string>

// The value as printf's "%.Nf" writes it in the "C" locale, N = `decimals`.
std::string DecimalText(double value, int decimals);
