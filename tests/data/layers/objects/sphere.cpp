#include "objects/sphere.h"

#include <vector>

#include "scene/loader.h"
