#include "image/png.h"
#include "scene/loader.h"
