#pragma once
// GxString: the toolkit's text type, a std::string.
#include <string>

using GxString = std::string;
