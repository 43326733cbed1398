#pragma once
#include "bridge/Delegate.h"
