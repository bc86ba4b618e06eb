#include "image/missing.h"
#include "scene/surface.h"
