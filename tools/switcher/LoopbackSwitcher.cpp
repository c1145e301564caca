#include "LoopbackSwitcher.h"
