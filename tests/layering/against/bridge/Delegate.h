#pragma once
// A bridge header reaching up into the framework: a cycle.
#include "framework/Base.h"
