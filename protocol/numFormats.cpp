#include "numFormats.h"

#include <cmath>

#include "Exceptions.h"

std::uint16_t FloatToLSingle(double X) { return 0; }
double LSingleToFloat(std::uint16_t W) { return 0; }
double SSingleToFloat(std::uint16_t W) { return 0; }
