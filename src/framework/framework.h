// The dialog framework layer in one include: strings, windows, controls,
// dialogs, tooltips, menus, drawing, message boxes and the application.
#pragma once

#include "framework/controls.h"
#include "framework/cstring.h"
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "framework/menu.h"
#include "framework/msgbox.h"
#include "framework/msgmap.h"
#include "framework/resources.h"
#include "framework/tooltip.h"
#include "framework/winapp.h"
#include "framework/wintypes.h"
#include "framework/wnd.h"
