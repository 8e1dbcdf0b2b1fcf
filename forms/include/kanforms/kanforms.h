// The whole toolkit.
#pragma once

#include "kanforms/base.h"
#include "kanforms/component.h"
#include "kanforms/controls.h"
#include "kanforms/dialogs.h"
#include "kanforms/driver.h"
#include "kanforms/graphics.h"
#include "kanforms/grids.h"
#include "kanforms/walker.h"
