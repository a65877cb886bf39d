// SPDX-License-Identifier: MIT
#include "core/trend_view.h"
