#pragma once
#include "objects/sphere.h"
