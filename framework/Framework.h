// The framework's value classes in one include.
#pragma once

#include "framework/Array.h"
#include "framework/Geometry.h"
#include "framework/Object.h"
#include "framework/String.h"
#include "framework/StringArray.h"
#include "framework/TextConvert.h"
