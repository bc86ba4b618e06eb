#pragma once
#include "scene/surface.h"
